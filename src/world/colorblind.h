// The colour-blind palette assignment: which palette colour each drawn player colour became.
#pragma once

// Forgets every assignment, so a new world hands the palette out afresh.
void colorblind_reset();
