/*
 * Control interface of the simulated VELDRAN driver (libveldran.so built from
 * sim/). A program sees only the five functions of veldran.h; tests and tools
 * use these to set up the simulated cards and to steer and observe them.
 *
 * The model: every card has 3 PPIs of three 8-bit input ports (A, B, C),
 * nine input bytes in all, PPI by PPI. From SetCOSScheme on, a change of the
 * inputs is a change-of-state event: a pending COSWaitForIRQ returns it at
 * once, otherwise it is latched (one latch per card, holding the latest
 * inputs) for the next wait. Under VELDRAN_SCHEME_3_BYTES a wait reports ports
 * A, B, C of each PPI; under VELDRAN_SCHEME_1_BYTE port A of each PPI.
 *
 * Control functions return 1 on success and 0 with errno set to one of the
 * codes below on failure, like the driver functions.
 */
#ifndef VELDRAN_SIM_H
#define VELDRAN_SIM_H

#include "veldran.h"

#include <stdint.h>

/* Error codes of the simulated driver (left in errno). */
#define VSIM_E_PENDING                                                                             \
    VELDRAN_ERROR_PENDING    /* COSWaitForIRQ: a wait is already pending on the card */
#define VSIM_E_NO_CARD 20u   /* no card with this index */
#define VSIM_E_NO_SCHEME 21u /* COSWaitForIRQ: no COS scheme set on the card yet */
#define VSIM_E_INVALID 87u   /* bad argument: unknown scheme, PPI count, null pointer */
#define VSIM_E_ABORTED VELDRAN_ERROR_ABORTED /* COSWaitForIRQ: ended by AbortRequest */

#define VSIM_MAX_CARDS 8
#define VSIM_PPIS 3
#define VSIM_PORTS 3
#define VSIM_INPUTS 9 /* VSIM_PPIS x VSIM_PORTS */
#define VSIM_NAME_MAX 256

#ifdef __cplusplus
extern "C" {
#endif

/* What the generator makes of its n-th change (input byte k of 0 to 8). */
enum vsim_pattern {
    VSIM_COUNTER = 0,     /* byte k = (n + 16 k) mod 256 */
    VSIM_WALKING_BIT = 1, /* one bit set, bit (n - 1) mod 72 of the nine bytes */
    VSIM_RANDOM = 2,      /* pseudo-random bytes from generator_seed */
    VSIM_PULSE = 3        /* bit (n - 1) mod 8 of input byte 0 set and cleared again at
                             once: the next wait sees no change (a pulse shorter than the
                             time the interrupt takes to be served) */
};

/* One card's whole set-up. */
struct vsim_card {
    char name[VSIM_NAME_MAX]; /* name bytes, NULs allowed */
    int32_t name_length;      /* bytes of name written into the caller's buffer */
    int32_t fixed_name_size;  /* 0: QueryCardInfo returns the length written plus its NUL; */
    int32_t name_size;        /* else it returns name_size, whatever its value */
    uint32_t device_id;
    uint32_t query_error;         /* 0: QueryCardInfo succeeds; else it fails with this code */
    uint32_t generator_period_us; /* 0: no generated input changes */
    int32_t generator_pattern;    /* enum vsim_pattern */
    uint32_t generator_seed;      /* for VSIM_RANDOM */
    uint32_t refuse_schemes;      /* 0: accept the two known schemes; else refuse with this code */
    uint32_t fail_first_wait;     /* 0: none; else the first wait fails with this code */
    int32_t storm;                /* nonzero: every wait returns at once with a new change */
    uint32_t stuck_high;          /* bits of input byte 0 (port A of PPI 0) that the
                                     generator always leaves set */
};

/* Replaces all cards (at most VSIM_MAX_CARDS) and resets all state and counts.
 * Waits in progress end with VSIM_E_NO_CARD. */
int32_t vsim_setup(const struct vsim_card *cards, int32_t count);

/* Input lines. A value that differs from the current one is a change of state. */
int32_t vsim_set_input(int32_t card, int32_t ppi, int32_t port, uint8_t value);
/* All nine input bytes at once, PPI by PPI: one change of state. */
int32_t vsim_set_inputs(int32_t card, const uint8_t inputs[VSIM_INPUTS]);

/* Generated changes every period_us microseconds (0: off), in the card's
 * pattern (enum vsim_pattern). */
int32_t vsim_set_generator(int32_t card, uint32_t period_us);
/* Storm: every wait returns at once with a fresh generated change. */
int32_t vsim_set_storm(int32_t card, int32_t on);

/* Faults. */
/* on: AbortRequest no longer ends the card's waits (as a driver that never
 * returns); off again: a later abort or change ends the pending one. */
int32_t vsim_ignore_aborts(int32_t card, int32_t on);
int32_t vsim_fail_next_wait(int32_t card, uint32_t code); /* the pending wait, or else the next */
int32_t vsim_refuse_schemes(int32_t card, uint32_t code); /* 0: accept the two known schemes */
/* The next wait stops on entry, before it is pending, until an AbortRequest
 * for the card has been made; that abort finds no pending wait. */
int32_t vsim_hold_next_wait(int32_t card);

/* Observation. */
enum vsim_wait_state { VSIM_IDLE = 0, VSIM_HELD = 1, VSIM_PENDING = 2 };

struct vsim_stats {
    uint32_t queries;      /* QueryCardInfo calls */
    uint32_t schemes;      /* SetCOSScheme calls */
    uint32_t waits;        /* COSWaitForIRQ calls */
    uint32_t events;       /* waits that returned data */
    uint32_t aborts;       /* AbortRequest calls */
    uint32_t aborts_ended; /* of those, the ones that ended a pending wait */
    uint32_t scheme;       /* the scheme in force, 0 before the first */
    int32_t state;         /* enum vsim_wait_state */
};
int32_t vsim_get_stats(int32_t card, struct vsim_stats *out);

/* Calls that named no card of the driver (card index out of range). */
enum vsim_function { VSIM_QUERY = 1, VSIM_SCHEME = 2, VSIM_WAIT = 3, VSIM_ABORT = 4 };
struct vsim_bad_index_calls {
    uint32_t count;
    int32_t last_card;
    int32_t last_function; /* enum vsim_function */
};
void vsim_get_bad_index_calls(struct vsim_bad_index_calls *out);

/* The card's log of waits, for measurements: when each COSWaitForIRQ call
 * came in and when it returned, in nanoseconds of the monotonic clock
 * (std::chrono::steady_clock). The time from one return to the next call is
 * the card's blind time: no wait is pending, and its changes are latched
 * together. vsim_log_waits starts an empty log with room for capacity calls
 * (0: no log); calls beyond it go unlogged. */
struct vsim_wait_call {
    uint64_t called_ns;
    uint64_t returned_ns;
    int32_t event; /* nonzero: the wait returned data */
};
int32_t vsim_log_waits(int32_t card, uint32_t capacity);
/* Copies up to capacity of the logged calls, oldest first; *count: how many. */
int32_t vsim_read_wait_log(int32_t card, struct vsim_wait_call *out, uint32_t capacity,
                           uint32_t *count);

/* Blocks until the card's wait is in the given state; 0 on time-out. */
int32_t vsim_wait_for(int32_t card, int32_t state, int32_t timeout_ms);

#ifdef __cplusplus
}
#endif

#endif
