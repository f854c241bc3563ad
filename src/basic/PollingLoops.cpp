#include "basic/LoaderParts.h"

namespace kalmira::loader {

void specialize(CompiledProgram& p)
{
    auto node = [&p](std::int32_t i) -> const Node& { return p.nodes[static_cast<std::size_t>(i)]; };
    for (Stmt& s : p.stmts) {
        if (s.kind == St::ifFalse || s.kind == St::ifGoto) {
            const Node& c = node(s.a);
            std::int32_t slot = -1, first = -1, second = -1;
            if (c.op == Op::varEqText) {
                slot = c.a;
                first = c.b;
            } else if (c.op == Op::bitOr && (c.flags & kNodeLogical) && node(c.a).op == Op::varEqText &&
                       node(c.b).op == Op::varEqText && node(c.a).a == node(c.b).a) {
                slot = node(c.a).a;
                first = node(c.a).b;
                second = node(c.b).b;
            }
            if (slot >= 0) {
                s.kind = s.kind == St::ifFalse ? St::ifTextFalse : St::ifTextGoto;
                s.a = slot;
                s.b = first;
                s.c = second;
            }
        } else if (s.kind == St::letNum) {
            const Node& v = node(s.b);
            if (v.op == Op::add && node(v.a).op == Op::numVar && node(v.a).a == s.a &&
                node(v.b).op == Op::num) {
                s.kind = St::addNum;
                s.b = v.b;
            }
        }
    }
}

} // namespace kalmira::loader
