/*
 * The GPIO driver: libveldran.so over the Linux kernel's GPIO character
 * device (/dev/gpiochipN, uAPI v2). Besides the five functions of veldran.h
 * it exports one function of its own, below.
 *
 * Cards are the GPIO chips that the configuration file names (see the
 * README, "On a real card on Linux"), or, without one, every /dev/gpiochipN
 * in number order. A card's name is its chip's label; its device identifier
 * a hash of where the chip sits in the system (its device's path in sysfs)
 * and its label, the same from boot to boot for the same card in the same
 * slot. Each card has 3 PPIs of three 8-bit ports A, B, C: bit b of the 72
 * (b = 24 PPI + 8 port + bit) is a line of the chip, by default line b; a
 * bit with no line reads 0.
 *
 * SetCOSScheme requests the watched lines as inputs with both edges (port A
 * of each PPI under VELDRAN_SCHEME_1_BYTE, all three ports under
 * VELDRAN_SCHEME_3_BYTES), reads their values once and from then on keeps
 * the ports' bytes from the edges alone. Each COSWaitForIRQ returns one edge
 * event of the kernel's, in the kernel's order, with the ports' bytes after
 * that edge.
 *
 * Lost edges. The kernel merges edges that come faster than it serves them
 * and drops the oldest when a request's buffer is full; both leave a gap in
 * the events' sequence numbers. A gap is counted (VeldranGpioLostEvents)
 * and, unless the configuration says "lost-events count", also reported:
 * the wait that finds it fails with VGPIO_E_LOST_EVENTS, and the event
 * after the gap comes with the next wait, so nothing is hidden and a caller
 * that goes on waiting misses nothing that the kernel kept.
 *
 * Error codes (left in errno when a function returns 0). Where the system
 * gave the reason, the code is its errno value, so strerror() gives its
 * text; 1 (EPERM) is reported as EACCES, since 1 means a pending wait.
 */
#ifndef VELDRAN_GPIO_H
#define VELDRAN_GPIO_H

#include "veldran.h"

#include <stdint.h>

/*
 *   VGPIO_E_PENDING      COSWaitForIRQ: a wait is already pending on the card;
 *                        SetCOSScheme: while a wait is pending
 *   VGPIO_E_NO_CARD      ENXIO: no card with this index
 *   VGPIO_E_ACCESS       EACCES: no permission to open the chip
 *   VGPIO_E_BUSY         EBUSY: a watched line is in use by another program
 *   VGPIO_E_GONE         ENODEV: the chip went away (also during a wait)
 *   VGPIO_E_INVALID      EINVAL: unknown scheme, PPI count, null pointer
 *   VGPIO_E_NO_SCHEME    EBADFD: COSWaitForIRQ before any scheme was set
 *   VGPIO_E_ABORTED      COSWaitForIRQ: ended by AbortRequest
 *   VGPIO_E_LOST_EVENTS  COSWaitForIRQ: the kernel lost edges before the next event
 *   VGPIO_E_CONFIG       QueryCardInfo: the configuration file is not valid (its
 *                        line and the reason went to standard error once)
 * A chip named in the configuration that does not exist fails with ENOENT.
 */
#define VGPIO_E_PENDING VELDRAN_ERROR_PENDING
#define VGPIO_E_NO_CARD 6u
#define VGPIO_E_ACCESS 13u
#define VGPIO_E_BUSY 16u
#define VGPIO_E_GONE 19u
#define VGPIO_E_INVALID 22u
#define VGPIO_E_NO_SCHEME 77u
#define VGPIO_E_ABORTED VELDRAN_ERROR_ABORTED
#define VGPIO_E_LOST_EVENTS 1000u
#define VGPIO_E_CONFIG 1001u

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The edges the kernel lost on the card since its last SetCOSScheme (the
 * gaps in the events' sequence numbers), into *lost. Returns nonzero, or 0
 * with VGPIO_E_NO_CARD or VGPIO_E_INVALID (lost is NULL).
 */
int32_t VeldranGpioLostEvents(int32_t card, uint64_t *lost);

#ifdef __cplusplus
}
#endif

#endif
