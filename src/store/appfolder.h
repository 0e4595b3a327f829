#pragma once
// Moved to the shared base; the old names stay for the directory program's code.
#include "common/appfolder.h"
#include "common/clock.h"

namespace store {
using common::AppFolder;
using common::DataFilePath;
using common::JoinPath;
using common::kInstalledMarker;
using common::now;
using common::PrepareAppFolder;
using common::setNowForTests;
} // namespace store
