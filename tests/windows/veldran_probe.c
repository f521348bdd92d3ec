/* A console program built from driver/veldran.h alone, against the import
 * library of VELDRAN.dll: it lists the cards as the window does. Its import
 * table shows what any program built from the header imports. */
#include "veldran.h"

#include <stdio.h>

int main(void)
{
    const int32_t cards = GetNumCards();
    for (int32_t card = 0; card < cards && card < 256; ++card) {
        char name[257] = {0};
        uint32_t id = 0;
        int32_t size = 256;
        if (QueryCardInfo(card, &id, NULL, &size, name) != 0)
            printf("[%d] %s(%04X)\n", (int)card, name, (unsigned)id);
        else
            printf("[%d] query failed\n", (int)card);
    }
    /* The other three, so that the import table holds all five. */
    if (cards > 0 && SetCOSScheme(0, VELDRAN_SCHEME_1_BYTE) != 0) {
        uint8_t data[3];
        AbortRequest(0);
        (void)data;
        if (cards < 0)
            COSWaitForIRQ(0, 1, data);
    }
    return 0;
}
