#pragma once
// Moved to the shared base; the old names stay for the directory program's code.
#include "common/secret.h"

namespace store {
using common::kSealedPrefix;
using common::OpenSecret;
using common::SealSecret;
using common::SecretKeyFilePath;
} // namespace store
