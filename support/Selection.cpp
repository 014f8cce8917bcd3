/*
 * Hands all callers one shared object, built on first use.
 */
#include "support/Selection.h"

namespace k2f {

Selection& ProgramSelection() {
    static Selection selection;
    return selection;
}

}  // namespace k2f
