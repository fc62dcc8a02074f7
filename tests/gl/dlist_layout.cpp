// The node layout of Mesa 22.3.6's display lists (Debian 12's libgl1-mesa-dri 22.3.6-1+deb12u2,
// whose patches leave these files alone), as its source places them: src/mesa/main/dlist.c
// (dlist_alloc, alloc_instruction and the save_* function of each call) and
// src/mesa/vbo/vbo_save_api.c (how the vertices of glBegin ... glEnd become one compiled
// primitive, and when). The sizes below are read from that source; the size of a
// primitive (20 nodes) is also measured by tests/memcheck/dlist_block_overflow.cpp.
//
// dlist_alloc places a command of n nodes (one for the opcode, one per 4-byte parameter):
//   - a compiled primitive must start on an 8-byte boundary: when the list's position is odd,
//     the command before it grows by one node (the pad);
//   - when position + n + 3 > 256, a link (opcode and 8-byte pointer) goes at the position and
//     the command starts a new block at node 0.
// Every command leaves the 3 link nodes free after it, so a position is at most 253; only a
// pad can take it to 254, and a link written there ends 4 bytes past the block.
//
// A primitive is compiled when the calls after its glEnd reach a command (the first call that
// is compiled flushes it), not at glBegin: primitives with nothing compiled between them share
// one compiled primitive. Inside glBegin ... glEnd, attribute calls go into the vertices and
// take no node, except that an attribute first given (or given wider) after vertices were
// stored stores the vertices so far as a primitive of their own (upgrade_vertex).
#include "tests/gl/dlist_layout.h"

#include <GL/gl.h>

#include <sstream>
#include <unordered_map>

namespace {

enum CallKind {
    KIND_COMMAND,    // compiled: flushes a pending primitive, then takes `nodes` nodes
    KIND_IMMEDIATE,  // executed at once, never compiled (GL 1.1, section 5.4); takes nothing
    KIND_ATTRIBUTE,  // a vertex attribute: inside glBegin/glEnd part of a vertex, else a command
    KIND_SPECIAL,    // placed by its own code below
    KIND_REFUSED,    // known, but its nodes depend on what the model does not follow
};

enum Attribute { ATTR_POSITION, ATTR_NORMAL, ATTR_COLOUR, ATTR_TEXCOORD, ATTR_COUNT };

struct CallSize {
    const char* name;
    CallKind kind;
    int nodes;           // KIND_COMMAND: nodes it takes
    Attribute attribute; // KIND_ATTRIBUTE: which, and with how many components
    int components;
    const char* source;  // where the size comes from (dlist.c unless named), or why refused
};

// A command of P parameters takes 1 + P nodes (alloc_instruction(ctx, OPCODE, P)). An
// attribute outside glBegin/glEnd is save_Attr32bit's OPCODE_ATTR_<N>F_NV: the attribute's
// index and N values, 2 + N nodes. POINTER_DWORDS is 2 on a 64-bit system.
const CallSize callSizes[] = {
    {"glEnable", KIND_COMMAND, 2, ATTR_COUNT, 0, "save_Enable: OPCODE_ENABLE, 1"},
    {"glDisable", KIND_COMMAND, 2, ATTR_COUNT, 0, "save_Disable: OPCODE_DISABLE, 1"},
    {"glHint", KIND_COMMAND, 3, ATTR_COUNT, 0, "save_Hint: OPCODE_HINT, 2"},
    {"glPolygonMode", KIND_COMMAND, 3, ATTR_COUNT, 0, "save_PolygonMode: OPCODE_POLYGON_MODE, 2"},
    {"glPushMatrix", KIND_COMMAND, 1, ATTR_COUNT, 0, "save_PushMatrix: OPCODE_PUSH_MATRIX, 0"},
    {"glPopMatrix", KIND_COMMAND, 1, ATTR_COUNT, 0, "save_PopMatrix: OPCODE_POP_MATRIX, 0"},
    {"glListBase", KIND_COMMAND, 2, ATTR_COUNT, 0, "save_ListBase: OPCODE_LIST_BASE, 1"},
    {"glTranslatef", KIND_COMMAND, 4, ATTR_COUNT, 0, "save_Translatef: OPCODE_TRANSLATE, 3"},
    {"glScalef", KIND_COMMAND, 4, ATTR_COUNT, 0, "save_Scalef: OPCODE_SCALE, 3"},
    {"glRotatef", KIND_COMMAND, 5, ATTR_COUNT, 0, "save_Rotatef: OPCODE_ROTATE, 4"},
    {"glMultMatrixf", KIND_COMMAND, 17, ATTR_COUNT, 0, "save_MultMatrixf: OPCODE_MULT_MATRIX, 16"},
    {"glLoadMatrixf", KIND_COMMAND, 17, ATTR_COUNT, 0, "save_LoadMatrixf: OPCODE_LOAD_MATRIX, 16"},
    {"glLoadIdentity", KIND_COMMAND, 1, ATTR_COUNT, 0, "save_LoadIdentity: OPCODE_LOAD_IDENTITY, 0"},
    {"glMatrixMode", KIND_COMMAND, 2, ATTR_COUNT, 0, "save_MatrixMode: OPCODE_MATRIX_MODE, 1"},
    {"glOrtho", KIND_COMMAND, 7, ATTR_COUNT, 0, "save_Ortho: OPCODE_ORTHO, 6"},
    {"glFrustum", KIND_COMMAND, 7, ATTR_COUNT, 0, "save_Frustum: OPCODE_FRUSTUM, 6"},
    {"glViewport", KIND_COMMAND, 5, ATTR_COUNT, 0, "save_Viewport: OPCODE_VIEWPORT, 4"},
    {"glScissor", KIND_COMMAND, 5, ATTR_COUNT, 0, "save_Scissor: OPCODE_SCISSOR, 4"},
    {"glTexEnvf", KIND_COMMAND, 7, ATTR_COUNT, 0, "save_TexEnvf -> save_TexEnvfv: OPCODE_TEXENV, 6"},
    {"glTexParameterf", KIND_COMMAND, 7, ATTR_COUNT, 0,
     "save_TexParameterf -> save_TexParameterfv: OPCODE_TEXPARAMETER, 6"},
    {"glAlphaFunc", KIND_COMMAND, 3, ATTR_COUNT, 0, "save_AlphaFunc: OPCODE_ALPHA_FUNC, 2"},
    {"glPixelZoom", KIND_COMMAND, 3, ATTR_COUNT, 0, "save_PixelZoom: OPCODE_PIXEL_ZOOM, 2"},
    {"glFogf", KIND_COMMAND, 6, ATTR_COUNT, 0, "save_Fogf -> save_Fogfv: OPCODE_FOG, 5"},
    {"glFogi", KIND_COMMAND, 6, ATTR_COUNT, 0, "save_Fogi -> save_Fogiv -> save_Fogfv: OPCODE_FOG, 5"},
    {"glFogfv", KIND_COMMAND, 6, ATTR_COUNT, 0, "save_Fogfv: OPCODE_FOG, 5"},
    {"glLightfv", KIND_COMMAND, 7, ATTR_COUNT, 0, "save_Lightfv: OPCODE_LIGHT, 6"},
    {"glLightModelfv", KIND_COMMAND, 6, ATTR_COUNT, 0, "save_LightModelfv: OPCODE_LIGHT_MODEL, 5"},
    {"glPolygonStipple", KIND_COMMAND, 3, ATTR_COUNT, 0,
     "save_PolygonStipple: OPCODE_POLYGON_STIPPLE, POINTER_DWORDS"},
    {"glColorMaterial", KIND_COMMAND, 3, ATTR_COUNT, 0, "save_ColorMaterial: OPCODE_COLOR_MATERIAL, 2"},
    {"glDepthFunc", KIND_COMMAND, 2, ATTR_COUNT, 0, "save_DepthFunc: OPCODE_DEPTH_FUNC, 1"},
    {"glDrawBuffer", KIND_COMMAND, 2, ATTR_COUNT, 0, "save_DrawBuffer: OPCODE_DRAW_BUFFER, 1"},
    {"glReadBuffer", KIND_COMMAND, 2, ATTR_COUNT, 0, "save_ReadBuffer: OPCODE_READ_BUFFER, 1"},
    {"glClear", KIND_COMMAND, 2, ATTR_COUNT, 0, "save_Clear: OPCODE_CLEAR, 1"},
    {"glClearColor", KIND_COMMAND, 5, ATTR_COUNT, 0, "save_ClearColor: OPCODE_CLEAR_COLOR, 4"},
    {"glAccum", KIND_COMMAND, 3, ATTR_COUNT, 0, "save_Accum: OPCODE_ACCUM, 2"},
    {"glPushAttrib", KIND_COMMAND, 2, ATTR_COUNT, 0, "save_PushAttrib: OPCODE_PUSH_ATTRIB, 1"},
    {"glPopAttrib", KIND_COMMAND, 1, ATTR_COUNT, 0, "save_PopAttrib: OPCODE_POP_ATTRIB, 0"},

    {"glColor3f", KIND_ATTRIBUTE, 5, ATTR_COLOUR, 3, "vbo_attrib_tmp.h Color3f -> save_Attr32bit"},
    {"glColor3fv", KIND_ATTRIBUTE, 5, ATTR_COLOUR, 3, "vbo_attrib_tmp.h Color3fv -> save_Attr32bit"},
    {"glColor4f", KIND_ATTRIBUTE, 6, ATTR_COLOUR, 4, "vbo_attrib_tmp.h Color4f -> save_Attr32bit"},
    {"glNormal3f", KIND_ATTRIBUTE, 5, ATTR_NORMAL, 3, "vbo_attrib_tmp.h Normal3f -> save_Attr32bit"},
    {"glNormal3fv", KIND_ATTRIBUTE, 5, ATTR_NORMAL, 3, "vbo_attrib_tmp.h Normal3fv -> save_Attr32bit"},
    {"glNormal3d", KIND_ATTRIBUTE, 5, ATTR_NORMAL, 3,
     "vbo_attrib_tmp.h Normal3d (as floats) -> save_Attr32bit"},
    {"glTexCoord2f", KIND_ATTRIBUTE, 4, ATTR_TEXCOORD, 2, "vbo_attrib_tmp.h TexCoord2f -> save_Attr32bit"},
    {"glVertex2f", KIND_ATTRIBUTE, 4, ATTR_POSITION, 2, "vbo_attrib_tmp.h Vertex2f -> save_Attr32bit"},
    {"glVertex3f", KIND_ATTRIBUTE, 5, ATTR_POSITION, 3, "vbo_attrib_tmp.h Vertex3f -> save_Attr32bit"},
    {"glVertex3fv", KIND_ATTRIBUTE, 5, ATTR_POSITION, 3, "vbo_attrib_tmp.h Vertex3fv -> save_Attr32bit"},

    {"glFlush", KIND_IMMEDIATE, 0, ATTR_COUNT, 0, "not compiled"},
    {"glFinish", KIND_IMMEDIATE, 0, ATTR_COUNT, 0, "not compiled"},
    {"glPixelStorei", KIND_IMMEDIATE, 0, ATTR_COUNT, 0, "not compiled"},
    {"glGetError", KIND_IMMEDIATE, 0, ATTR_COUNT, 0, "not compiled"},
    {"glDeleteLists", KIND_IMMEDIATE, 0, ATTR_COUNT, 0, "not compiled"},

    {"glBegin", KIND_SPECIAL, 0, ATTR_COUNT, 0, "save_Begin -> vbo_save_NotifyBegin"},
    {"glEnd", KIND_SPECIAL, 0, ATTR_COUNT, 0, "vbo _save_End; outside glBegin save_End: OPCODE_END, 0"},
    {"glNewList", KIND_SPECIAL, 0, ATTR_COUNT, 0, "_mesa_NewList: a new block at node 0"},
    {"glEndList", KIND_SPECIAL, 0, ATTR_COUNT, 0, "_mesa_EndList: OPCODE_END_OF_LIST, 0"},
    {"glCallList", KIND_SPECIAL, 0, ATTR_COUNT, 0, "save_CallList: OPCODE_CALL_LIST, 1"},
    {"glCallLists", KIND_SPECIAL, 0, ATTR_COUNT, 0, "save_CallLists: OPCODE_CALL_LISTS, 2 + POINTER_DWORDS"},
    {"glShadeModel", KIND_SPECIAL, 0, ATTR_COUNT, 0,
     "save_ShadeModel: OPCODE_SHADE_MODEL, 1, or nothing when the list already set that model"},
    {"glTexImage2D", KIND_SPECIAL, 0, ATTR_COUNT, 0,
     "save_TexImage2D: OPCODE_TEX_IMAGE2D, 8 + POINTER_DWORDS; a proxy target is not compiled"},
    {"glRectf", KIND_SPECIAL, 0, ATTR_COUNT, 0, "vbo save_Rectf: a GL_QUADS primitive of 4 vertices"},

    {"glMaterialf", KIND_REFUSED, 0, ATTR_COUNT, 0,
     "save_Materialfv compiles it only when it changes the list's material; not modelled"},
    {"gluOrtho2D", KIND_REFUSED, 0, ATTR_COUNT, 0,
     "GLU calls GL from its own library, where the recording cannot see the calls"},
    {"SDL_GL_SwapWindow", KIND_REFUSED, 0, ATTR_COUNT, 0, "a buffer swap while a list compiles"},
};

// A compiled primitive: sizeof(struct vbo_save_vertex_list) is 80 bytes on x86-64 (the
// header node, then num_draws, modes, start_count(s), mode, draw_begins, private_refcount[2],
// ctx, state[2], enabled_attribs[2], cold), placed by _mesa_dlist_alloc_vertex_list with
// 80 - 4 payload bytes: 1 + 19 nodes, aligned to 8 bytes.
const int primitiveNodes = 20;
const int endNodes = 1;     // OPCODE_END_OF_LIST, 0
const int callListNodes = 2;
const int callListsNodes = 5;
const int shadeModelNodes = 2;
const int texImageNodes = 11;
const int endOutsideNodes = 1;  // save_End: OPCODE_END, 0
const int nearMissNodes = 8;

// vbo_save.h VBO_SAVE_BUFFER_SIZE: a run of vertices larger than half of it (in floats) may be
// split where grow_vertex_storage wraps the buffer, which the model does not follow.
const int largestModelledFloats = 1024 * 1024 / 4 / 2;

const CallSize* zrCallSize(const std::string& name) {
    static const std::unordered_map<std::string, const CallSize*> byName = [] {
        std::unordered_map<std::string, const CallSize*> table;
        for (const CallSize& size : callSizes) table[size.name] = &size;
        return table;
    }();
    const auto found = byName.find(name);
    return found == byName.end() ? nullptr : found->second;
}

// The list compiler and the vertex store as far as they place nodes.
struct Compiler {
    DlistLayout* layout;
    DlistListLayout* list = nullptr;  // the list being compiled, null outside lists
    size_t callIndex = 0;
    std::string lastCommand;          // what was compiled last, for the overflow's description
    // dlist.c ListState
    int position = 0;                 // CurrentPos
    int shadeModel = 0;               // ListState.Current.ShadeModel, cleared at glNewList, glCallList
    // vbo_save_context
    bool needFlush = false;           // ctx->Driver.SaveNeedFlush
    bool inside = false;              // between glBegin and glEnd
    int primitivesStored = 0;         // prim_store->used
    int storedFloats = 0;             // vertex_store->used
    int attributeSize[ATTR_COUNT] = {};  // attrsz
    int activeSize[ATTR_COUNT] = {};     // active_sz
    int vertexSize = 0;               // floats per vertex
    int copied = 0;                   // copied.nr: vertices carried into the next primitive
    // The open primitive (the last one stored)
    GLenum mode = 0;
    int primitiveStart = 0;           // its first vertex
    bool primitiveEnded = false;
};

std::string zrDescribe(const GlCall& call) {
    std::ostringstream text;
    text << call.name;
    if (!call.args.empty()) {
        text << "(";
        for (size_t i = 0; i < call.args.size() && i < 4; ++i) text << (i ? ", " : "") << call.args[i];
        text << (call.args.size() > 4 ? ", ...)" : ")");
    }
    return text.str();
}

int zrRefuse(Compiler* c, const GlCall& call, const std::string& why) {
    std::ostringstream text;
    text << "call " << c->callIndex << " " << zrDescribe(call);
    if (c->list) text << " in list " << c->list->name;
    text << ": " << why;
    c->layout->refused = text.str();
    return 0;
}

int zrVertexCount(const Compiler* c) { return c->vertexSize ? c->storedFloats / c->vertexSize : 0; }

// dlist_alloc: places nodes nodes, after a pad when aligned.
void zrAllocate(Compiler* c, int nodes, bool aligned, const std::string& what) {
    DlistListLayout* list = c->list;
    const int before = c->position;
    bool padded = false;
    if (aligned && c->position % 2 == 1) {
        ++c->position;
        padded = true;
    }
    list->shape = (list->shape ^ (uint64_t)(before * 1024 + nodes * 2 + (aligned ? 1 : 0))) *
                  1099511628211ull;
    if (aligned) {
        const int margin = ZR_DLIST_BAD_POSITION - before;
        ++list->primitives;
        if (margin <= nearMissNodes) ++list->nearMisses;
        if (margin < list->margin) list->margin = margin;
        if (padded) {
            ++list->pads;
            if (list->primitives > 1) ++list->padsBetween;
            if (margin < list->paddedMargin) list->paddedMargin = margin;
        }
    }
    if (c->position + nodes + ZR_DLIST_LINK_NODES > ZR_DLIST_BLOCK_NODES) {
        // The link: opcode at the position, the pointer in the two nodes after it.
        if (c->position + ZR_DLIST_LINK_NODES > ZR_DLIST_BLOCK_NODES) {
            if (list->overflows == 0) {
                std::ostringstream text;
                text << "block " << list->blocks - 1 << ": " << c->lastCommand << " ended on node "
                     << before << ", the pad before the " << what << " (call " << c->callIndex
                     << ") moved the link to node " << c->position
                     << ", its pointer written 4 bytes past the block";
                list->firstOverflow = text.str();
            }
            ++list->overflows;
        }
        ++list->blocks;
        c->position = 0;
    }
    c->position += nodes;
    c->lastCommand = what;
}

// compile_vertex_list: the stored primitives become one compiled primitive.
void zrCompilePrimitive(Compiler* c) {
    zrAllocate(c, primitiveNodes, true, "primitive");
    // copy_vertices (vbo_copy_vertices): the vertices an unfinished primitive carries over.
    const int count = zrVertexCount(c) - c->primitiveStart;
    int carried = 0;
    if (!c->primitiveEnded && count > 0 && c->vertexSize > 0) {
        switch (c->mode) {
        case GL_POINTS: carried = 0; break;
        case GL_LINES: carried = count % 2; break;
        case GL_TRIANGLES: carried = count % 3; break;
        case GL_QUADS: carried = count % 4; break;
        case GL_LINE_STRIP: carried = count < 1 ? count : 1; break;
        case GL_LINE_LOOP:
        case GL_TRIANGLE_FAN:
        case GL_POLYGON: carried = count < 2 ? count : 2; break;
        case GL_TRIANGLE_STRIP:
        case GL_QUAD_STRIP: carried = count <= 1 ? count : 2 + count % 2; break;
        default: carried = 0; break;
        }
    }
    c->copied = carried;
    // reset_counters
    c->storedFloats = 0;
    c->primitivesStored = 0;
}

// SAVE_FLUSH_VERTICES -> vbo_save_SaveFlushVertices.
void zrFlush(Compiler* c) {
    if (!c->needFlush || c->inside) return;
    if (c->storedFloats > 0 || c->primitivesStored > 0) zrCompilePrimitive(c);
    c->copied = 0;
    // reset_vertex
    for (int a = 0; a < ATTR_COUNT; ++a) c->attributeSize[a] = c->activeSize[a] = 0;
    c->vertexSize = 0;
    c->needFlush = false;
}

void zrCommand(Compiler* c, int nodes, const std::string& name) {
    zrFlush(c);
    zrAllocate(c, nodes, false, name);
    ++c->list->commands;
}

// vbo_save_NotifyBegin.
void zrBegin(Compiler* c, GLenum mode) {
    ++c->primitivesStored;
    c->mode = mode;
    c->primitiveStart = zrVertexCount(c);
    c->primitiveEnded = false;
    c->needFlush = true;
    c->inside = true;
}

// The ATTR_UNION of vbo_save_api.c: an attribute inside glBegin/glEnd.
int zrVertexAttribute(Compiler* c, const GlCall& call, Attribute attribute, int components) {
    if (c->activeSize[attribute] != components) {
        if (components > c->attributeSize[attribute]) {
            // upgrade_vertex: vertices already stored become a primitive of their own (wrap_buffers),
            // and the open primitive goes on in the next, from the vertices it carries over.
            if (c->storedFloats > 0) {
                zrCompilePrimitive(c);
                c->primitivesStored = 1;
                c->primitiveStart = 0;
                c->primitiveEnded = false;
            }
            c->vertexSize += components - c->attributeSize[attribute];
            c->attributeSize[attribute] = components;
            c->storedFloats += c->vertexSize * c->copied;
            c->copied = 0;
        }
        c->activeSize[attribute] = components;
    }
    if (attribute == ATTR_POSITION) {
        c->storedFloats += c->vertexSize;
        if (c->storedFloats > largestModelledFloats) {
            return zrRefuse(c, call, "more vertices without a command between them than the model "
                                     "follows (the vertex store may wrap)");
        }
    }
    return 1;
}

int zrStep(Compiler* c, const GlCall& call, const CallSize* size) {
    if (call.name == "glNewList") {
        if (c->list) return zrRefuse(c, call, "glNewList while a list compiles");
        c->layout->lists.push_back(DlistListLayout{});
        c->list = &c->layout->lists.back();
        c->list->name = call.args.empty() ? 0 : (unsigned)call.args[0];
        c->list->firstCall = c->callIndex;
        c->position = 0;
        c->shadeModel = 0;
        c->needFlush = false;
        c->inside = false;
        c->storedFloats = c->primitivesStored = c->copied = c->vertexSize = 0;
        for (int a = 0; a < ATTR_COUNT; ++a) c->attributeSize[a] = c->activeSize[a] = 0;
        c->lastCommand = "the list's start";
        return 1;
    }
    if (!c->list) return 1;  // executed by GL, not compiled
    if (size == nullptr) {
        return zrRefuse(c, call, "no node size for this call: add it to callSizes in "
                                 "tests/gl/dlist_layout.cpp from Mesa 22.3's save function");
    }
    if (size->kind == KIND_REFUSED) return zrRefuse(c, call, size->source);
    if (size->kind == KIND_IMMEDIATE) return 1;
    if (size->kind == KIND_ATTRIBUTE) {
        if (c->inside) return zrVertexAttribute(c, call, size->attribute, size->components);
        zrCommand(c, size->nodes, size->name);
        return 1;
    }
    // Inside glBegin/glEnd only attributes and glEnd are compiled; anything else is an error GL
    // records in the list without a node, which the program must not make.
    if (c->inside && call.name != "glEnd") {
        return zrRefuse(c, call, "between glBegin and glEnd");
    }
    if (size->kind == KIND_COMMAND) {
        zrCommand(c, size->nodes, size->name);
        return 1;
    }
    if (call.name == "glBegin") {
        zrBegin(c, call.args.empty() ? 0 : (GLenum)call.args[0]);
    } else if (call.name == "glEnd") {
        if (c->inside) {
            c->primitiveEnded = true;
            c->inside = false;
        } else {
            zrCommand(c, endOutsideNodes, "glEnd");
        }
    } else if (call.name == "glEndList") {
        zrFlush(c);
        zrAllocate(c, endNodes, false, "glEndList");
        c->list = nullptr;
    } else if (call.name == "glCallList" || call.name == "glCallLists") {
        zrCommand(c, call.name == "glCallList" ? callListNodes : callListsNodes, call.name);
        c->shadeModel = 0;  // invalidate_saved_current_state
    } else if (call.name == "glShadeModel") {
        const int mode = call.args.empty() ? 0 : (int)call.args[0];
        if (mode != c->shadeModel) {
            zrCommand(c, shadeModelNodes, call.name);
            c->shadeModel = mode;
        }
    } else if (call.name == "glTexImage2D") {
        if (call.args.empty() || (GLenum)call.args[0] != GL_PROXY_TEXTURE_2D) {
            zrCommand(c, texImageNodes, call.name);
        }
    } else if (call.name == "glRectf") {
        zrBegin(c, GL_QUADS);
        for (int i = 0; i < 4; ++i) zrVertexAttribute(c, call, ATTR_POSITION, 2);
        c->primitiveEnded = true;
        c->inside = false;
    }
    return 1;
}

}  // namespace

int zrDlistLayout(const std::vector<GlCall>& calls, DlistLayout* layout, DlistVariant variant) {
    *layout = DlistLayout{};
    Compiler compiler;
    compiler.layout = layout;
    static const CallSize* const colour3 = zrCallSize("glColor3f");
    bool fogHintKept = false;  // the call before was a fog hint that was laid out
    for (size_t i = 0; i < calls.size(); ++i) {
        const GlCall& call = calls[i];
        compiler.callIndex = i;
        const CallSize* size = zrCallSize(call.name);
        if (variant != ZR_DLIST_AS_RECORDED) {
            const bool fogHint = call.name == "glHint" && call.args.size() == 2 &&
                                 call.args[0] == GL_FOG_HINT && call.args[1] == GL_DONT_CARE;
            if (fogHint && fogHintKept) {
                fogHintKept = false;  // the second of a pair
                continue;
            }
            fogHintKept = fogHint;
        }
        if (variant == ZR_DLIST_FIRST_WRITTEN && call.name == "glColor4f" && call.args.size() == 4 &&
            call.args[3] == 1.0) {
            size = colour3;
        }
        if (!zrStep(&compiler, call, size)) return 0;
    }
    if (compiler.list) {
        layout->refused = "the calls end while list " + std::to_string(compiler.list->name) +
                          " compiles";
        return 0;
    }
    return 1;
}

DlistTotals zrDlistTotals(const DlistLayout* layout) {
    DlistTotals totals;
    for (const DlistListLayout& list : layout->lists) {
        ++totals.lists;
        totals.commands += list.commands;
        totals.primitives += list.primitives;
        totals.pads += list.pads;
        totals.padsBetween += list.padsBetween;
        totals.overflows += list.overflows;
        totals.nearMisses += list.nearMisses;
        if (list.margin < totals.margin) totals.margin = list.margin;
        if (list.paddedMargin < totals.paddedMargin) totals.paddedMargin = list.paddedMargin;
    }
    return totals;
}

std::string zrDlistOverflowReport(const DlistLayout* layout) {
    std::ostringstream text;
    for (const DlistListLayout& list : layout->lists) {
        if (list.overflows == 0) continue;
        text << "list " << list.name << " (glNewList at call " << list.firstCall << "): "
             << list.overflows << " overflow" << (list.overflows == 1 ? "" : "s") << ", first in "
             << list.firstOverflow << "\n";
    }
    return text.str();
}
