// Vector4: four 64-bit floats (homogeneous points). Arithmetic, indexing,
// the buffer, pickling and the conversion to single precision come from the
// shared record and vector templates.
#include "linvec/vector4.hpp"

#include <cstddef>

#include "linvec/detail/vector_ops.hpp"
#include "linvec/vector4f.hpp"

namespace linvec::vector4 {
namespace {

// This is the four-double record: x, y, z and w, starting at the x field, which the templates read
// as one contiguous array.
struct Traits : detail::Record<Vector4, double, 4, offsetof(Vector4, x)> {
    static constexpr const char* kModule = vector4::kModule;
    static constexpr const char* kName = kClass;
    static constexpr const char* kFile = "linvec\\vector4.cpp";
    static constexpr const char* kDoc =
        "Vector4(x=0.0, y=0.0, z=0.0, w=0.0)\n\n"
        "A 4-vector of 64-bit floats. Supports + and - with Vector4, * and / with\n"
        "numbers (or componentwise), @ (dot product), indexing, iteration and the\n"
        "buffer protocol (numpy.asarray gives shape (4,), float64).";
    // There is one name and one default per component, in field order. The four entries must
    // follow the x, y, z, w layout checked below.
    static constexpr const char* kFields[N] = {"x", "y", "z", "w"};
    static constexpr double kDefaults[N] = {0.0, 0.0, 0.0, 0.0};
    static constexpr const char* kSingleName = vector4f::kClass;
    // All four doubles go to the make entry of the Vector4f module. That entry is available only
    // after import_classes has loaded it during module init.
    static PyObject* to_single(const double* v) { return detail::call_with(vector4f::api.make, v); }
};
// This checks that w sits three doubles after x, which with x at the start means no padding lies
// between any of the four fields.
static_assert(offsetof(Vector4, w) == offsetof(Vector4, x) + 3 * sizeof(double), "contiguous");

using Ops = detail::VectorOps<Traits>;

// It returns the Vector4f import status, so a failed import fails this module's init.
int import_classes(PyObject*) { return vector4f::import_api(); }

}  // namespace
}  // namespace linvec::vector4

PyMODINIT_FUNC PyInit_vector4() {
    using namespace linvec::vector4;
    // import_classes is passed so that Vector4f is loaded before anything can convert a Vector4 to
    // single precision.
    return linvec::detail::ClassModule<Ops, MakeFn>::init(kMakeName, kMakeSig,
                                                             {nullptr, &Ops::number},
                                                             import_classes);
}
