// Vector2f: two 32-bit floats (texture coordinates, GL vec2). Everything
// comes from the shared record and vector templates.
#include "linvec/vector2f.hpp"

#include <cstddef>

#include "linvec/detail/vector_ops.hpp"

namespace linvec::vector2f {
namespace {

// This has the same layout contract as Vector2, but with 32-bit floats. There is no kSingleName or
// to_single because the values are already single precision.
struct Traits : detail::Record<Vector2f, float, 2, offsetof(Vector2f, x)> {
    static constexpr const char* kModule = vector2f::kModule;
    static constexpr const char* kName = kClass;
    static constexpr const char* kFile = "linvec\\vector2f.cpp";
    static constexpr const char* kDoc =
        "Vector2f(x=0.0, y=0.0)\n\n"
        "A 2-vector of 32-bit floats; arithmetic runs in single precision.\n"
        "Supports + and - with Vector2f, * and / with numbers (or componentwise),\n"
        "@ (dot product), indexing, iteration and the buffer protocol.";
    // There is one name and one default per component, in field order. The two arrays must match
    // each other and the x, y layout.
    static constexpr const char* kFields[N] = {"x", "y"};
    static constexpr float kDefaults[N] = {0.0f, 0.0f};
};
// This fails the build if padding ever separates y from x. The templates rely on the two floats
// being adjacent.
static_assert(offsetof(Vector2f, y) == offsetof(Vector2f, x) + sizeof(float), "contiguous");

using Ops = detail::VectorOps<Traits>;

}  // namespace
}  // namespace linvec::vector2f

PyMODINIT_FUNC PyInit_vector2f() {
    using namespace linvec::vector2f;
    // No import hook is passed because Traits names no class from another module.
    return linvec::detail::ClassModule<Ops, MakeFn>::init(kMakeName, kMakeSig,
                                                             {nullptr, &Ops::number});
}
