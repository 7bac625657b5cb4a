#pragma once

#ifdef _WIN32

#include "platform/secure_file_store.h"

// Seals values with the Windows data protection of the signed-in user (CryptProtectData), so the
// stored text is useless to other users and on other machines. Stored as base64.
SecureFileStore::Codec dpapiCodec();

#endif
