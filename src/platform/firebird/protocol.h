#pragma once
// How a database or service manager is reached, numbered as the InterBase service components
// number it (and as jobs store it): 0 over TCP, 3 the local engine on this machine.

namespace ds::fb {

enum Protocol : int { Tcp = 0, Local = 3 };

} // namespace ds::fb
