// Uniform blocks: the layout of each member as the program reports it, and
// the block's binding point, to which bind() attaches a uniform buffer.
#include "internal.hpp"

namespace vesk::program::detail {

// Class objects that register_blocks fills in; collect_blocks and create_uniform_block_member
// allocate from them, so registration has to run before either is called.
PyTypeObject block_type;
PyTypeObject member_type;

namespace {

using frame::Ref;

// The scopes pair each class's dotted name with this file, for the Function records below that
// report failures through fail(__LINE__).
constexpr const char* kFile = "vesk\\opengl\\glsl\\program\\blocks.cpp";
const frame::Scope kMember{kMemberDotted, kFile};
const frame::Scope kBlock{kBlockDotted, kFile};

frame::Function f_member_new{kMember, "__cinit__"};
frame::Function f_block_new{kBlock, "__cinit__"};
frame::Function f_bind{kBlock, "bind", "self, buffer"};

// Shared by every UniformBlock through its vtab pointer; register_blocks sets its entry, and
// py_bind dispatches through it.
UniformBlockVtab block_vtab;

// ================================================================== UniformBlockMember

const Py_ssize_t member_offsets[] = {offsetof(UniformBlockMember, name)};
// Only name is an object reference; the five integer fields need no reference handling when the
// member is allocated or freed.
constexpr frame::Fields member_fields{member_offsets, 1};

UniformBlockMember* as_member(PyObject* o) { return reinterpret_cast<UniformBlockMember*>(o); }

// Refuses construction from Python, so members only come from create_uniform_block_member, which
// fills every field.
PyObject* member_new(PyTypeObject*, PyObject*, PyObject*) {
    PyErr_SetString(PyExc_TypeError,
                    "UniformBlockMember objects come from UniformBlock.members or "
                    "create_uniform_block_member");
    return f_member_new.fail(__LINE__);
}

PyObject* member_get_type(PyObject* o, void*) { return PyLong_FromUnsignedLong(as_member(o)->type); }
// The closure carries the byte offset of an int32 field, so one getter serves offset, size,
// array_stride and matrix_stride.
PyObject* member_get_int(PyObject* o, void* offset) {
    return PyLong_FromLong(*reinterpret_cast<const int32_t*>(reinterpret_cast<const char*>(o) +
                                                             reinterpret_cast<size_t>(offset)));
}

PyGetSetDef member_getset[] = {
    {"name", frame::get_object_at, nullptr, "The member's name as GL reports it.",
     frame::at(offsetof(UniformBlockMember, name))},
    {"type", member_get_type, nullptr, "The GL type enumerant.", nullptr},
    {"offset", member_get_int, nullptr, "Byte offset from the start of the block.",
     frame::at(offsetof(UniformBlockMember, offset))},
    {"size", member_get_int, nullptr, "Array length; 1 for a plain member.",
     frame::at(offsetof(UniformBlockMember, size))},
    {"array_stride", member_get_int, nullptr, "Bytes between array elements (0: not an array).",
     frame::at(offsetof(UniformBlockMember, array_stride))},
    {"matrix_stride", member_get_int, nullptr, "Bytes between matrix columns (0: not a matrix).",
     frame::at(offsetof(UniformBlockMember, matrix_stride))},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The type text comes from glew_enum_to_name, so an enumerant it does not know shows in hex; if
// building that str fails, the nullptr and its exception propagate.
PyObject* member_repr(PyObject* o) {
    const UniformBlockMember* m = as_member(o);
    Ref type = Ref::steal(glew_enum_to_name(m->type));
    if (!type) return nullptr;
    return PyUnicode_FromFormat("<UniformBlockMember %R %U offset=%d>", m->name, type.get(),
                                (int)m->offset);
}

// ================================================================== UniformBlock

const Py_ssize_t block_offsets[] = {offsetof(UniformBlock, name), offsetof(UniformBlock, members)};
// name and members are the reference fields handled by the field set; program is a hand-counted
// NameLink, which block_dealloc releases separately.
constexpr frame::Fields block_fields{block_offsets, 2};

UniformBlock* as_block(PyObject* o) { return reinterpret_cast<UniformBlock*>(o); }

// The GL buffer name `buffer` stands for: its `_gl_id`, an int, or 0 for None.
bool buffer_name(UniformBlock* self, PyObject* buffer, uint32_t* id) {
    *id = 0;
    if (buffer == Py_None) return true;
    Ref gl_id;
    if (PyLong_Check(buffer)) {
        gl_id = Ref::new_ref(buffer);
    } else {
        gl_id = Ref::steal(PyObject_GetAttrString(buffer, "_gl_id"));
        if (!gl_id) {
            if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return false;
            PyErr_Clear();
            PyErr_Format(PyExc_TypeError,
                         "uniform block '%U' binds a buffer with _gl_id or a GL buffer name, not %.200s",
                         self->name, Py_TYPE(buffer)->tp_name);
            return false;
        }
    }
    return frame::to_gluint(gl_id.get(), id);
}

// The program is checked before the buffer is converted, so a released program or a context that
// is not current is reported first. It is checked again afterwards, because the conversion may
// have run Python code.
int bind(UniformBlock* self, PyObject* buffer) {
    if (!usable(self->program, "uniform block", self->name)) return -1;
    uint32_t id;
    if (!buffer_name(self, buffer, &id)) return -1;
    // Reading _gl_id may have run Python code that changed the context.
    if (!usable(self->program, "uniform block", self->name)) return -1;
    // Name 0 skips the buffer check and clears whatever is bound at this binding point.
    if (id != 0 && !glIsBuffer(id)) {
        PyErr_Format(PyExc_ValueError, "%u is not the name of a buffer object", id);
        return -1;
    }
    // The binding equals the block index set by collect_blocks. Blocks with the same index in two
    // programs therefore share one binding point, and binding for one changes what the other
    // reads.
    glBindBufferBase(GL_UNIFORM_BUFFER, self->binding, id);
    return 0;
}

PyObject* block_new(PyTypeObject*, PyObject*, PyObject*) {
    PyErr_SetString(PyExc_TypeError, "UniformBlock objects come from Program.uniform_blocks");
    return f_block_new.fail(__LINE__);
}

// Drops this block's count on the program link. The pointer is cleared before the rest of the
// instance is torn down.
void block_dealloc(PyObject* o) {
    link_unref(as_block(o)->program);
    as_block(o)->program = nullptr;
    frame::dealloc_instance(o, block_fields);
}

// Goes through the vtab rather than calling bind directly, and returns None on success.
PyObject* py_bind(PyObject* o, PyObject* buffer) {
    if (as_block(o)->vtab->bind(as_block(o), buffer) < 0) return f_bind.fail(__LINE__);
    return frame::none();
}

PyMethodDef block_methods[] = {
    {"bind", py_bind, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// A new read-only proxy on each access, so Python code cannot add or remove members.
PyObject* block_get_members(PyObject* o, void*) { return PyDictProxy_New(as_block(o)->members); }
// Reads the shared link, so it reports 0 as soon as the Program releases its name, even while this
// block is alive.
PyObject* block_get_program(PyObject* o, void*) {
    return PyLong_FromUnsignedLong(as_block(o)->program->name.id);
}
// Like member_get_int, but for unsigned fields; the closure offset selects index or binding.
PyObject* block_get_uint(PyObject* o, void* offset) {
    return PyLong_FromUnsignedLong(*reinterpret_cast<const uint32_t*>(
        reinterpret_cast<const char*>(o) + reinterpret_cast<size_t>(offset)));
}
PyObject* block_get_data_size(PyObject* o, void*) { return PyLong_FromLong(as_block(o)->data_size); }

PyGetSetDef block_getset[] = {
    {"name", frame::get_object_at, nullptr, "The block's name.", frame::at(offsetof(UniformBlock, name))},
    {"members", block_get_members, nullptr, "Read-only mapping: member name -> UniformBlockMember.",
     nullptr},
    {"program", block_get_program, nullptr, "The GL program name; 0 once it is released.", nullptr},
    {"index", block_get_uint, nullptr, "The block's index in the program.",
     frame::at(offsetof(UniformBlock, index))},
    {"binding", block_get_uint, nullptr, "The uniform-buffer binding point bind() uses.",
     frame::at(offsetof(UniformBlock, binding))},
    {"data_size", block_get_data_size, nullptr, "Bytes a buffer bound to the block must hold.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyObject* block_repr(PyObject* o) {
    const UniformBlock* b = as_block(o);
    return PyUnicode_FromFormat("<UniformBlock %R binding=%u data_size=%d>", b->name,
                                (unsigned)b->binding, (int)b->data_size);
}

// A GL name buffer of `size` bytes from PyMem, freed on every path.
class NameBuffer {
public:
    // Allocates one byte more than asked, and a single byte when size is zero or negative, so
    // data() is never handed to GL with a zero size. For example, a reported length of 12 gives 13
    // bytes. On failure MemoryError is set, and callers must check data() for null.
    explicit NameBuffer(GLint size) : size_(size > 0 ? size + 1 : 1) {
        data_ = static_cast<char*>(PyMem_Malloc((size_t)size_));
        if (!data_) PyErr_NoMemory();
    }
    ~NameBuffer() { PyMem_Free(data_); }
    NameBuffer(const NameBuffer&) = delete;
    NameBuffer& operator=(const NameBuffer&) = delete;
    char* data() const { return data_; }
    GLsizei size() const { return size_; }

private:
    GLsizei size_;
    char* data_;
};

// The members of block `b` of program `p`, into a new dict by name.
Ref block_members(GLuint p, GLuint b, const NameBuffer& buf) {
    Ref members = Ref::steal(PyDict_New());
    if (!members) return members;
    GLint n = 0;
    glGetActiveUniformBlockiv(p, b, GL_UNIFORM_BLOCK_ACTIVE_UNIFORMS, &n);
    if (n <= 0) return members;
    auto* indices = static_cast<GLint*>(PyMem_Malloc(sizeof(GLint) * (size_t)n));
    if (!indices) {
        PyErr_NoMemory();
        return Ref();
    }
    glGetActiveUniformBlockiv(p, b, GL_UNIFORM_BLOCK_ACTIVE_UNIFORM_INDICES, indices);
    for (GLint k = 0; k < n; ++k) {
        GLuint ui = (GLuint)indices[k];
        GLint type = 0, offset = 0, size = 0, astride = 0, mstride = 0;
        glGetActiveUniformsiv(p, 1, &ui, GL_UNIFORM_TYPE, &type);
        glGetActiveUniformsiv(p, 1, &ui, GL_UNIFORM_OFFSET, &offset);
        glGetActiveUniformsiv(p, 1, &ui, GL_UNIFORM_SIZE, &size);
        glGetActiveUniformsiv(p, 1, &ui, GL_UNIFORM_ARRAY_STRIDE, &astride);
        glGetActiveUniformsiv(p, 1, &ui, GL_UNIFORM_MATRIX_STRIDE, &mstride);
        GLsizei len = 0;
        glGetActiveUniformName(p, ui, buf.size(), &len, buf.data());
        // len is the count GL wrote, not counting the terminator, so the str holds exactly the
        // name.
        Ref name = Ref::steal(PyUnicode_FromStringAndSize(buf.data(), len));
        // If the name could not be made, m stays empty, and the loop takes the failure branch
        // below.
        Ref m = name ? Ref::steal(create_uniform_block_member(name.get(), (GLenum)type, offset, size,
                                                              astride, mstride))
                     : Ref();
        if (!m || PyDict_SetItem(members.get(), name.get(), m.get()) < 0) {
            PyMem_Free(indices);
            return Ref();
        }
    }
    PyMem_Free(indices);
    return members;
}

}  // namespace

// Stores the values unchecked. The new object takes its own reference to name through set_field,
// and the call returns a new reference, or nullptr with an exception set.
PyObject* create_uniform_block_member(PyObject* name, unsigned int type, int offset, int size,
                                      int array_stride, int matrix_stride) {
    PyObject* o = frame::alloc_instance(&member_type, member_fields);
    if (!o) return nullptr;
    UniformBlockMember* m = as_member(o);
    frame::set_field(&m->name, name);
    m->type = type;
    m->offset = offset;
    m->size = size;
    m->array_stride = array_stride;
    m->matrix_stride = matrix_stride;
    return o;
}

// The active uniform blocks by name, each with its members and a binding
// point of its own: block i binds at point i. The caller checked the
// program's context; nothing here runs Python code.
int collect_blocks(NameLink* link, PyObject* dict) {
    const GLuint p = link->name.id;
    GLint count = 0, max_len = 0, max_member = 0;
    glGetProgramiv(p, GL_ACTIVE_UNIFORM_BLOCKS, &count);
    glGetProgramiv(p, GL_ACTIVE_UNIFORM_BLOCK_MAX_NAME_LENGTH, &max_len);
    glGetProgramiv(p, GL_ACTIVE_UNIFORM_MAX_LENGTH, &max_member);
    NameBuffer buf(max_len > max_member ? max_len : max_member);
    if (!buf.data()) return -1;
    for (GLint b = 0; b < count; ++b) {
        GLsizei len = 0;
        glGetActiveUniformBlockName(p, (GLuint)b, buf.size(), &len, buf.data());
        Ref name = Ref::steal(PyUnicode_FromStringAndSize(buf.data(), len));
        if (!name) return -1;
        GLint data_size = 0;
        glGetActiveUniformBlockiv(p, (GLuint)b, GL_UNIFORM_BLOCK_DATA_SIZE, &data_size);
        Ref members = block_members(p, (GLuint)b, buf);
        if (!members) return -1;
        // Binds block b at point b, matching x->binding below, so bind() feeds a buffer to exactly
        // this block.
        glUniformBlockBinding(p, (GLuint)b, (GLuint)b);
        Ref block = Ref::steal(frame::alloc_instance(&block_type, block_fields));
        if (!block) return -1;
        UniformBlock* x = as_block(block.get());
        x->vtab = &block_vtab;
        frame::set_field(&x->name, name.get());
        frame::set_field(&x->members, members.get());
        // This count is the one block_dealloc drops.
        x->program = link_ref(link);
        x->index = (uint32_t)b;
        x->binding = (uint32_t)b;
        x->data_size = data_size;
        if (PyDict_SetItem(dict, name.get(), block.get()) < 0) return -1;
    }
    return 0;
}

// Fills the vtab before any block can exist, then registers the member class ahead of the block
// class. Only the block class gets traverse and clear, which cover its name and members fields.
int register_blocks(PyObject* module) {
    block_vtab.bind = bind;

    frame::ClassSpec m{};
    m.type = &member_type;
    m.dotted = kMember.dotted;
    m.short_name = kUniformBlockMemberClass;
    m.basicsize = sizeof(UniformBlockMember);
    m.doc = "The layout of one member of a uniform block.";
    m.tp_new = member_new;
    frame::FieldSet<member_fields>::install(&m);
    m.getset = member_getset;
    m.tp_repr = member_repr;
    m.final = true;
    if (frame::register_class(module, m) < 0) return -1;

    frame::ClassSpec b{};
    b.type = &block_type;
    b.dotted = kBlock.dotted;
    b.short_name = kUniformBlockClass;
    b.basicsize = sizeof(UniformBlock);
    b.doc = "One active uniform block of a Program; bind() attaches a uniform buffer.";
    b.tp_new = block_new;
    b.tp_dealloc = block_dealloc;
    b.tp_traverse = frame::FieldSet<block_fields>::traverse;
    b.tp_clear = frame::FieldSet<block_fields>::clear;
    b.methods = block_methods;
    b.getset = block_getset;
    b.tp_repr = block_repr;
    b.vtable = &block_vtab;
    b.final = true;
    return frame::register_class(module, b);
}

}  // namespace vesk::program::detail
