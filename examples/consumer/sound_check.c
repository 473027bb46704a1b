/* Reads the converted sounds through their generated headers, as a
 * player on the target would: looks each sound up in the bank by its ID,
 * walks the tune's records up to the end record and looks at the sample
 * object's header and last sample. */
#include "chime.h"
#include "sounds.h"
#include "theme.h"

static unsigned count_records(const notebake_record *records) {
    unsigned n = 0;
    while (!(records[n].kind == 0xFF && records[n].channel == 0xFF)) ++n;
    return n + 1;
}

unsigned sound_check(void) {
    const soundbank_entry *tune = &sounds[SOUND_THEME];
    const soundbank_entry *sample = &sounds[SOUND_CHIME];
    const struct chime_object *chime_found = (const struct chime_object *)sample->object;
    unsigned records;
    if (tune->kind != SOUNDBANK_SEQUENCE || sample->kind != SOUNDBANK_SAMPLE) return 0;
    records = count_records((const notebake_record *)tune->object);
    if (chime_found != &chime || chime_found->header.count != CHIME_SAMPLE_COUNT) return 0;
    if (chime_found->header.rate_index > 3) return 0;
    return records + chime_found->header.count + (unsigned)(chime_found->samples[CHIME_SAMPLE_COUNT - 1] & 0xFF);
}
