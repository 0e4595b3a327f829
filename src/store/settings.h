#pragma once
// Moved to the shared base; the old names stay for the directory program's code.
#include "common/settings.h"

namespace store {
using common::SettingsFilePath;
namespace settings {
using namespace common::settings;
} // namespace settings
} // namespace store
