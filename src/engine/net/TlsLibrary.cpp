/*
 * Passes start-up and per-thread clean-up to OpenSSL.
 */
#include "engine/net/TlsLibrary.h"

#include <openssl/ssl.h>

namespace Mavowing::Engine {

// Zero and null select OpenSSL's defaults.
void InitTlsLibrary() { OPENSSL_init_ssl(0, nullptr); }

void EndThreadTlsState() { OPENSSL_thread_stop(); }

} // namespace Mavowing::Engine
