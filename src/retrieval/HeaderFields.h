#pragma once
// The header fields and dates of a message are read by the store (it builds the index
// records of import and re-indexing); this name stays for the code that includes it.
#include "store/HeaderFields.h"
