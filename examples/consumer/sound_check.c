/* Reads the converted sounds through their generated headers, as a
 * player on the target would: walks the tune's records up to the end
 * record and looks at the sample object's header and last sample. */
#include "chime.h"
#include "theme.h"

static unsigned count_records(const notebake_record *records) {
    unsigned n = 0;
    while (!(records[n].kind == 0xFF && records[n].channel == 0xFF)) ++n;
    return n + 1;
}

unsigned sound_check(void) {
    unsigned records = count_records(theme);
    if (chime.header.count != CHIME_SAMPLE_COUNT || chime.header.rate_index > 3) return 0;
    return records + chime.header.count + (unsigned)(chime.samples[CHIME_SAMPLE_COUNT - 1] & 0xFF);
}
