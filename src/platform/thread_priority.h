#pragma once

// Gives the calling thread the smallest share of the CPUs for the rest of its life, for work nobody
// waits on (a search index built while the UI thread builds the screen). It still gets its turn on a
// computer that is busy for good, only after everything else.
void lowerThisThreadsPriority();
