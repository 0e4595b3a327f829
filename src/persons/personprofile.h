#pragma once
#include "directory/profile.h"

namespace persons {
// The person directory: table KISILER, categories KKATEGORI, the window Form6.
const directory::DirectoryProfile& PersonProfile();
} // namespace persons
