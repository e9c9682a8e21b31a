// Names the mutex that guards a member threads share, for the reader and the
// reviewer: every access to the member holds that mutex. It compiles to nothing.
#pragma once

#define TARVIK_GUARDED_BY(mutex)
