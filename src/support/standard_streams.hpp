// Standard streams that the process was started without.
#pragma once

namespace korvessa {

// Opens each of descriptors 0, 1 and 2 that is closed on /dev/null (0 for
// reading, 1 and 2 for writing), so that no file the process opens later takes
// a standard stream's number: log records meant for standard error would land
// in it. Open descriptors are left as they are. Call before anything opens a file.
void open_closed_standard_streams() noexcept;

}  // namespace korvessa
