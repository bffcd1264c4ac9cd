// What the processor runs beyond the instructions the build assumes of
// every processor it is for, as the system reports it.
#pragma once

namespace quillory::platform {

// Whether the processor runs NEON (Advanced SIMD) instructions. On 32-bit
// ARM the system says (Debian armhf's baseline, ARMv7, does not promise
// them: the first Raspberry Pi models had none); AArch64 always has them;
// other processors never do.
bool processor_has_neon();

}  // namespace quillory::platform
