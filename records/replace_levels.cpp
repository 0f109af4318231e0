// The replace's globals, as the program has always kept them: the two
// levels (typed at the prompts, or given on the command line for a batch
// run) and the counts the form shows.
#include "records/replace_levels.h"

int16_t search_security = 0;
int16_t replace_security = 0;
int16_t batch_run = 0;
long teller = 0;
long changed = 0;

void search_replace_reset()
{
    search_security = 0;
    replace_security = 0;
    batch_run = 0;
    teller = 0;
    changed = 0;
}
