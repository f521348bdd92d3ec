/*
 * VELDRAN: the card driver library for digital I/O cards with
 * change-of-state (COS) interrupts.
 *
 * Cards are numbered 0 to GetNumCards() - 1. Each card groups its ports in
 * PPIs. QueryCardInfo, SetCOSScheme and COSWaitForIRQ return nonzero on
 * success; on failure they return 0 and leave an error code in the calling
 * thread's last-error value (GetLastError() on Windows, errno elsewhere),
 * which the caller must read right after the call.
 *
 * Error codes a caller can tell apart:
 *   VELDRAN_ERROR_PENDING (1)    COSWaitForIRQ: the card already has a
 *                                pending wait.
 *   VELDRAN_ERROR_ABORTED (995)  COSWaitForIRQ: the wait was ended by
 *                                AbortRequest.
 * Any other code is the driver's own.
 */
#ifndef VELDRAN_H
#define VELDRAN_H

#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define VELDRAN_CALL __cdecl
#else
#define VELDRAN_CALL
#endif

#define VELDRAN_ERROR_PENDING 1u
#define VELDRAN_ERROR_ABORTED 995u

/* The two COS schemes and the bytes per PPI each reports. */
#define VELDRAN_SCHEME_3_BYTES 0x10040300u /* three bytes per PPI */
#define VELDRAN_SCHEME_1_BYTE 0x10040101u  /* one byte per PPI */

#ifdef __cplusplus
extern "C" {
#endif

/* The number of cards, numbered from 0. Never fails. */
int32_t VELDRAN_CALL GetNumCards(void);

/*
 * Identifies a card. reserved must be NULL. *nameSize holds the size of the
 * name buffer on entry; on success the driver fills *deviceId, writes the
 * name into name and sets *nameSize to the name's length including its
 * terminating NUL.
 */
int32_t VELDRAN_CALL QueryCardInfo(int32_t card, uint32_t *deviceId, void *reserved,
                                   int32_t *nameSize, char *name);

/* Programs the card's COS interrupt with one of the VELDRAN_SCHEME_ codes. */
int32_t VELDRAN_CALL SetCOSScheme(int32_t card, uint32_t scheme);

/*
 * Blocks until a change of state on the card, an AbortRequest or an error.
 * On an interrupt it writes ppiCount (1 to 3) PPIs' data into data, PPI by
 * PPI, three bytes per PPI under VELDRAN_SCHEME_3_BYTES and one under
 * VELDRAN_SCHEME_1_BYTE, and returns nonzero.
 */
int32_t VELDRAN_CALL COSWaitForIRQ(int32_t card, int32_t ppiCount, uint8_t *data);

/*
 * Ends the COSWaitForIRQ pending on the card at this moment, which then
 * fails with VELDRAN_ERROR_ABORTED. A wait that starts later is not affected.
 */
int32_t VELDRAN_CALL AbortRequest(int32_t card);

#ifdef __cplusplus
}
#endif

#endif
