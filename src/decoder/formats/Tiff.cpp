#include "decoder/Adapter.h"

namespace decoder {

Outcome DecodeTiff(const Input&, Sink&) { return Failed("This picture type cannot be shown yet"); }

} // namespace decoder
