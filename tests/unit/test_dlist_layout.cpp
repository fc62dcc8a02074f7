// The model of Mesa 22.3's list compiler (tests/gl/dlist_layout.h) on worked call sequences;
// the node positions in the comments are counted by hand from dlist.c's rules.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/gl/dlist_layout.h"

namespace {

struct Calls {
    std::vector<GlCall> calls;
    Calls& call(const std::string& name, std::vector<double> args = {}) {
        calls.push_back({name, args});
        return *this;
    }
    Calls& repeat(int times, const std::string& name, std::vector<double> args = {}) {
        for (int i = 0; i < times; ++i) call(name, args);
        return *this;
    }
    Calls& hint() { return call("glHint", {GL_FOG_HINT, GL_DONT_CARE}); }
    Calls& triangle() {
        return call("glBegin", {GL_TRIANGLES})
            .call("glVertex3f", {0, 0, 0})
            .call("glVertex3f", {1, 0, 0})
            .call("glVertex3f", {0, 1, 0})
            .call("glEnd");
    }
};

DlistListLayout layOutOne(const Calls& calls) {
    DlistLayout layout;
    EXPECT_EQ(zrDlistLayout(calls.calls, &layout), 1) << layout.refused;
    EXPECT_EQ(layout.lists.size(), 1u);
    return layout.lists.empty() ? DlistListLayout{} : layout.lists[0];
}

// The probe of tests/memcheck/dlist_block_overflow.cpp: 125 two-node commands fill the first
// block to node 250, a hint (3 nodes) ends on 253, and the primitive flushed by the last hint is
// padded to 254, where the link no longer fits.
Calls probe(int hints) {
    Calls c;
    c.call("glNewList", {1, GL_COMPILE}).repeat(125, "glDisable", {GL_MAP1_VERTEX_3});
    for (int i = 0; i < hints; ++i) c.hint();
    return c.triangle().hint().call("glEndList");
}

}  // namespace

TEST(DlistLayoutModel, OneHintBeforeAPrimitiveAtNode253Overflows) {
    const DlistListLayout list = layOutOne(probe(1));
    EXPECT_EQ(list.overflows, 1);
    EXPECT_EQ(list.margin, 0);
    EXPECT_EQ(list.paddedMargin, 0);
    EXPECT_EQ(list.pads, 1);
    EXPECT_EQ(list.primitives, 1);
    EXPECT_EQ(list.commands, 127);
    EXPECT_EQ(list.blocks, 2);
    EXPECT_NE(list.firstOverflow.find("block 0: glHint ended on node 253"), std::string::npos)
        << list.firstOverflow;
}

TEST(DlistLayoutModel, TwoHintsTakeTheSecondToANewBlockWhereThePadIsHarmless) {
    // 250 + 3 = 253; the second hint needs 253 + 3 + 3 > 256: the link goes at 253 (its pointer
    // on 254 and 255) and the hint starts block 1 at node 0, so the primitive is padded at 3.
    const DlistListLayout list = layOutOne(probe(2));
    EXPECT_EQ(list.overflows, 0);
    EXPECT_EQ(list.pads, 1);
    EXPECT_EQ(list.paddedMargin, 250);
    EXPECT_EQ(list.margin, 250);
    EXPECT_EQ(list.blocks, 2);
}

TEST(DlistLayoutModel, ACommandThatLeavesNoRoomForTheLinkStartsANewBlock) {
    struct Case {
        int disables;  // two-node commands before the hint
        int blocks;    // blocks the list takes
    };
    // The hint (3 nodes) and the list's end (1) each need the link's 3 nodes free after them.
    // 124 disables end on 248: hint to 251, end to 252. 125 end on 250: the hint fits exactly
    // (250 + 3 + 3 = 256) and ends on 253, where the end does not fit. 126 end on 252: the hint
    // does not (258). A block holds 126 disables (the 127th would need 252 + 2 + 3 = 257), so
    // 250 and 251 disables are 124 and 125 of them in block 1.
    const Case cases[] = {{124, 1}, {125, 2}, {126, 2}, {250, 2}, {251, 3}};
    for (const Case& c : cases) {
        Calls calls;
        calls.call("glNewList", {1, GL_COMPILE}).repeat(c.disables, "glDisable", {GL_FOG});
        calls.hint().call("glEndList");
        const DlistListLayout list = layOutOne(calls);
        EXPECT_EQ(list.blocks, c.blocks) << c.disables << " disables";
        EXPECT_EQ(list.primitives, 0);
        EXPECT_EQ(list.margin, ZR_DLIST_NO_PRIMITIVE);
    }
}

TEST(DlistLayoutModel, APrimitiveIsPlacedByTheCommandAfterItsEnd) {
    struct Case {
        const char* what;
        Calls calls;
        int primitives;
        int pads;
        int margin;
        int padsBetween = 0;
    };
    std::vector<Case> cases;
    // Two primitives with nothing compiled between them are one.
    cases.push_back({"two primitives then a command", Calls(), 1, 0, 253});
    cases.back().calls.call("glNewList", {1, GL_COMPILE}).triangle().triangle().call("glEnable", {GL_FOG});
    // glEndList places the last one.
    cases.push_back({"a primitive then glEndList", Calls(), 1, 0, 253});
    cases.back().calls.call("glNewList", {1, GL_COMPILE}).triangle();
    // An attribute outside glBegin/glEnd is a command: glNormal3f takes 5 nodes, so the
    // primitive after it is padded; glColor4f takes 6, and it is not.
    cases.push_back({"glNormal3f before", Calls(), 1, 1, 248});
    cases.back().calls.call("glNewList", {1, GL_COMPILE}).call("glNormal3f", {0, 0, 1}).triangle();
    cases.push_back({"glColor4f before", Calls(), 1, 0, 247});
    cases.back().calls.call("glNewList", {1, GL_COMPILE}).call("glColor4f", {1, 1, 1, 1}).triangle();
    // Inside glBegin/glEnd an attribute first given after vertices stores them as a primitive of
    // their own. Of two triangle vertices none are carried over, so the normal after the colour
    // starts from an empty store: two primitives (0 and 20). Two quad-strip vertices are carried
    // over, so the normal stores them once more: three (0, 20 and 40).
    cases.push_back({"colour then normal after triangle vertices", Calls(), 2, 0, 233});
    cases.back().calls.call("glNewList", {1, GL_COMPILE}).call("glBegin", {GL_TRIANGLES})
        .repeat(3, "glVertex3f", {0, 0, 0}).call("glColor3f", {1, 1, 1}).call("glNormal3f", {0, 0, 1})
        .repeat(3, "glVertex3f", {0, 0, 0}).call("glEnd");
    cases.push_back({"colour then normal after quad-strip vertices", Calls(), 3, 0, 213});
    cases.back().calls.call("glNewList", {1, GL_COMPILE}).call("glBegin", {GL_QUAD_STRIP})
        .repeat(2, "glVertex3f", {0, 0, 0}).call("glColor3f", {1, 1, 1}).call("glNormal3f", {0, 0, 1})
        .repeat(2, "glVertex3f", {0, 0, 0}).call("glEnd");
    // Between two primitives: the first at node 0 (20 nodes), one hint to 23, so the second is
    // padded, a pad between primitives; two hints end on 26, and it is not.
    cases.push_back({"one hint between two primitives", Calls(), 2, 1, 230, 1});
    cases.back().calls.call("glNewList", {1, GL_COMPILE}).triangle().hint().triangle();
    cases.push_back({"two hints between two primitives", Calls(), 2, 0, 227, 0});
    cases.back().calls.call("glNewList", {1, GL_COMPILE}).triangle().hint().hint().triangle();
    for (Case& c : cases) {
        c.calls.call("glEndList");
        const DlistListLayout list = layOutOne(c.calls);
        EXPECT_EQ(list.primitives, c.primitives) << c.what;
        EXPECT_EQ(list.pads, c.pads) << c.what;
        EXPECT_EQ(list.margin, c.margin) << c.what;
        EXPECT_EQ(list.padsBetween, c.padsBetween) << c.what;
    }
}

TEST(DlistLayoutModel, CallsThatTakeNoNodeTakeNone) {
    // A shade model the list already set, a proxy texture and calls GL executes at once take
    // nothing; glCallList forgets the list's shade model, so the third glShadeModel counts.
    Calls calls;
    calls.call("glNewList", {1, GL_COMPILE})
        .call("glShadeModel", {GL_FLAT})
        .call("glShadeModel", {GL_FLAT})
        .call("glCallList", {5})
        .call("glShadeModel", {GL_FLAT})
        .call("glTexImage2D", {GL_PROXY_TEXTURE_2D, 0, 3, 64, 64, 0, GL_RGB, GL_UNSIGNED_BYTE, 0})
        .call("glTexImage2D", {GL_TEXTURE_2D, 0, 3, 64, 64, 0, GL_RGB, GL_UNSIGNED_BYTE, 1})
        .call("glPixelStorei", {GL_UNPACK_ALIGNMENT, 1})
        .call("glGetError")
        .call("glEndList");
    EXPECT_EQ(layOutOne(calls).commands, 4);
}

TEST(DlistLayoutModel, WhatItCannotPlaceIsRefusedAndNamed) {
    struct Case {
        const char* what;
        Calls calls;
        const char* named;  // in the refusal
    };
    std::vector<Case> cases;
    auto inList = [](std::vector<GlCall> calls) {
        Calls c;
        c.call("glNewList", {1, GL_COMPILE});
        c.calls.insert(c.calls.end(), calls.begin(), calls.end());
        return c.call("glEndList");
    };
    cases.push_back({"a call without a size", inList({{"glNoSuchCall", {1}}}), "glNoSuchCall"});
    cases.push_back({"a GLU call", inList({{"gluOrtho2D", {0, 1, 0, 1}}}),
                     "GLU calls GL from its own library"});
    cases.push_back({"a material", inList({{"glMaterialf", {GL_FRONT, GL_SHININESS, 8}}}),
                     "changes the list's material"});
    cases.push_back({"a command inside glBegin",
                     inList({{"glBegin", {GL_QUADS}}, {"glEnable", {GL_FOG}}}),
                     "between glBegin and glEnd"});
    cases.push_back({"a list never ended", Calls(), "list 7"});
    cases.back().calls.call("glNewList", {7, GL_COMPILE}).call("glEnable", {GL_FOG});
    for (const Case& c : cases) {
        DlistLayout layout;
        EXPECT_EQ(zrDlistLayout(c.calls.calls, &layout), 0) << c.what;
        EXPECT_NE(layout.refused.find(c.named), std::string::npos) << c.what << ": " << layout.refused;
    }
    // Outside a list GL executes every call: nothing to place, nothing refused.
    Calls outside;
    outside.call("glNoSuchCall").call("gluOrtho2D", {0, 1, 0, 1});
    DlistLayout layout;
    EXPECT_EQ(zrDlistLayout(outside.calls, &layout), 1) << layout.refused;
    EXPECT_TRUE(layout.lists.empty());
}

TEST(DlistLayoutModel, TheVariantsLayOutTheListsAsBeforeTheMends) {
    // One fog hint: of each pair the second is left out, a third hint starts a new pair.
    Calls calls;
    calls.call("glNewList", {1, GL_COMPILE}).hint().hint().call("glEnable", {GL_FOG});
    calls.hint().hint().hint().call("glHint", {GL_FOG_HINT, GL_NICEST}).call("glEndList");
    DlistLayout recorded, oneHint;
    ASSERT_TRUE(zrDlistLayout(calls.calls, &recorded));
    ASSERT_TRUE(zrDlistLayout(calls.calls, &oneHint, ZR_DLIST_ONE_FOG_HINT));
    EXPECT_EQ(recorded.lists[0].commands, 7);
    EXPECT_EQ(oneHint.lists[0].commands, 5);
    // The probe's even list becomes its odd one, which overflows.
    DlistLayout even, odd;
    ASSERT_TRUE(zrDlistLayout(probe(2).calls, &even, ZR_DLIST_ONE_FOG_HINT));
    ASSERT_TRUE(zrDlistLayout(probe(1).calls, &odd));
    EXPECT_EQ(even.lists[0].overflows, 1);
    EXPECT_EQ(even.lists[0].shape, odd.lists[0].shape);
    // As first written, a colour of alpha 1 takes glColor3f's five nodes: after 124 two-node
    // commands (248) it ends on 253, and the primitive after it overflows; with alpha 0.5 it is
    // a glColor4f still (254: it starts a new block, the primitive follows at node 6).
    for (double alpha : {1.0, 0.5}) {
        Calls colour;
        colour.call("glNewList", {1, GL_COMPILE}).repeat(124, "glDisable", {GL_FOG});
        colour.call("glColor4f", {1, 1, 1, alpha}).triangle().hint().hint().call("glEndList");
        DlistLayout layout;
        ASSERT_TRUE(zrDlistLayout(colour.calls, &layout, ZR_DLIST_FIRST_WRITTEN));
        EXPECT_EQ(layout.lists[0].overflows, alpha == 1.0 ? 1 : 0) << alpha;
    }
}
