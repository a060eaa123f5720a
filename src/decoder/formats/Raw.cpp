#include "decoder/Adapter.h"

namespace decoder {

Outcome DecodeRaw(const Input&, Sink&) { return Failed("This picture type cannot be shown yet"); }

} // namespace decoder
