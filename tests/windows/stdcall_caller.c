/* A caller that gets the driver's convention wrong, for the cdecl stand-in's
 * own test (cdecl_boundary.sh): it declares the five functions stdcall, as a
 * Windows API habit would, and imports them by their undecorated names (the
 * import library made with dlltool --kill-at), so that its import table is
 * right and only its stack is not. It lists the cards as the console probe
 * does. */
#include <stdint.h>
#include <stdio.h>

int32_t __stdcall GetNumCards(void);
int32_t __stdcall QueryCardInfo(int32_t card, uint32_t *deviceId, void *reserved, int32_t *nameSize,
                                char *name);

int main(void)
{
    const int32_t cards = GetNumCards();
    for (int32_t card = 0; card < cards && card < 256; ++card) {
        char name[257] = {0};
        uint32_t id = 0;
        int32_t size = 256;
        if (QueryCardInfo(card, &id, NULL, &size, name) != 0)
            printf("[%d] %s(%04X)\n", (int)card, name, (unsigned)id);
    }
    return 0;
}
