#pragma once

namespace tarn6
{
// Whether a saved-state block may be handed to the framework's XML parser.
// That parser reads past the end of text that is not valid UTF-8 and can loop
// forever on some malformed tags, so a damaged project could crash or freeze
// the host. The state this plug-in writes is a declaration and plain elements
// with quoted attributes; anything else in a block with the right header is
// refused here. Blocks the framework would reject anyway (short, wrong magic,
// empty) count as safe.
bool isSafeStateBlock(const void* data, int sizeInBytes);
} // namespace tarn6
