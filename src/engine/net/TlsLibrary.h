#pragma once
// The TLS library's process-wide state, for workers that use the network clients.
//
// InitTlsLibrary() starts the library (idempotent): a caller that sets an exit hook after it knows
// that its hook runs before the library's own clean-up. EndThreadTlsState() frees the calling
// thread's TLS state now rather than in a thread-exit hook. Both do nothing where the clients use
// no TLS library of their own.

namespace Mavowing::Engine {

void InitTlsLibrary();
void EndThreadTlsState();

} // namespace Mavowing::Engine
