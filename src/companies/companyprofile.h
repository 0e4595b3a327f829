#pragma once
#include "directory/profile.h"

namespace companies {
// The company directory: table KAYITLAR, categories KATEGORI, the main window's list.
const directory::DirectoryProfile& CompanyProfile();
} // namespace companies
