// The fixed tables the process builds once, before it looks at its
// arguments, and reads only afterwards.
#pragma once

namespace tavrine::cmd {

void prepareStartupValues();

}  // namespace tavrine::cmd
