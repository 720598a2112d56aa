// Vector2: two 64-bit floats (screen and sprite coordinates). Arithmetic,
// indexing, the buffer, pickling and the conversion to single precision
// come from the shared record and vector templates.
#include "linvec/vector2.hpp"

#include <cstddef>

#include "linvec/detail/vector_ops.hpp"
#include "linvec/vector2f.hpp"

namespace linvec::vector2 {
namespace {

// Traits tells the shared templates how Vector2 is laid out: two doubles starting at the x field.
// The static_assert below checks that y directly follows x, so the templates can treat the fields
// as one array.
struct Traits : detail::Record<Vector2, double, 2, offsetof(Vector2, x)> {
    static constexpr const char* kModule = vector2::kModule;
    static constexpr const char* kName = kClass;
    static constexpr const char* kFile = "linvec\\vector2.cpp";
    static constexpr const char* kDoc =
        "Vector2(x=0.0, y=0.0)\n\n"
        "A 2-vector of 64-bit floats. Supports + and - with Vector2, * and / with\n"
        "numbers (or componentwise), @ (dot product), indexing, iteration and the\n"
        "buffer protocol (numpy.asarray gives shape (2,), float64).";
    // There is one name and one default per component, in field order. The names and the defaults
    // must stay the same length and in the same order as x and y.
    static constexpr const char* kFields[N] = {"x", "y"};
    static constexpr double kDefaults[N] = {0.0, 0.0};
    static constexpr const char* kSingleName = vector2f::kClass;
    // The two doubles go to the make entry of the Vector2f module. That entry comes from
    // vector2f::import_api, which import_classes runs during module init, so this conversion works
    // only once that import has succeeded.
    static PyObject* to_single(const double* v) { return detail::call_with(vector2f::api.make, v); }
};
// If padding ever separated y from x, the build fails here instead of the vector reading the wrong
// memory.
static_assert(offsetof(Vector2, y) == offsetof(Vector2, x) + sizeof(double), "contiguous");

using Ops = detail::VectorOps<Traits>;

// It returns the Vector2f import status unchanged, so module init fails when Vector2f cannot be
// loaded.
int import_classes(PyObject*) { return vector2f::import_api(); }

}  // namespace
}  // namespace linvec::vector2

PyMODINIT_FUNC PyInit_vector2() {
    using namespace linvec::vector2;
    // import_classes is passed so that Vector2f is loaded while this module initialises.
    return linvec::detail::ClassModule<Ops, MakeFn>::init(kMakeName, kMakeSig,
                                                             {nullptr, &Ops::number},
                                                             import_classes);
}
