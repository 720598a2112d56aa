// The method of an axis-aligned rectangle over Components<Traits> with the
// components x, y, width, height (lower-left corner and size, the order
// glViewport takes): contains(x, y).
#pragma once

#include "linvec/detail/components.hpp"

namespace linvec::detail {

template <class Tr>
struct RectangleOps {
    using C = Components<Tr>;

    static inline const frame::Function f_contains{
        C::kScope, "contains", "self, double x, double y",
        "bool\n\nWhether the point lies inside: the lower and left edges included, the\n"
        "upper and right edges excluded."};

    // contains(x, y): x <= px < x + width and y <= py < y + height, compared
    // in double precision.
    static PyObject* py_contains(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                 PyObject* kwnames) {
        double px, py;
        if (!frame::parse_vector(f_contains, args, nargs, kwnames, &px, &py))
            return f_contains.fail(__LINE__);
        const auto* r = C::data(self);
        double x = r[0], y = r[1];
        return frame::py_bool(px >= x && px < x + r[2] && py >= y && py < y + r[3]);
    }

    static PyMethodDef* methods() {
        static PyMethodDef table[] = {
            row(f_contains, py_contains, METH_FASTCALL | METH_KEYWORDS),
            {nullptr, nullptr, 0, nullptr},
        };
        return table;
    }

    static int register_class(PyObject* module, const Extras& extras) {
        return C::register_class(module, methods(), extras);
    }
};

}  // namespace linvec::detail
