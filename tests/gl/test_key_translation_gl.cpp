// The toolkit's key translation, driven from the window system: keys pressed on the X display
// (through the XTEST extension, as a keyboard would) reach the program as their key codes;
// Shift and Caps Lock decide a letter's case; keys outside the table are ignored.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/zr_tk.h"

namespace {

std::vector<int> received;
void recordKey(int keyCode) { received.push_back(keyCode); }

std::string commandOutput(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    const size_t lineEnd = out.find('\n');
    return lineEnd == std::string::npos ? out : out.substr(0, lineEnd);
}

// Presses the keys (xdotool key syntax) and collects codes until `count` have arrived, then
// a little longer so that an extra code would be seen too.
std::vector<int> press(const std::string& keys, size_t count) {
    received.clear();
    if (!keys.empty()) {
        EXPECT_EQ(system(("xdotool key --delay 5 " + keys).c_str()), 0) << keys;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (received.size() < count && std::chrono::steady_clock::now() < deadline) {
        tkPollEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(150);
    while (std::chrono::steady_clock::now() < settle) {
        tkPollEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return received;
}

class KeyTranslation : public testing::Test {
protected:
    void SetUp() override {
        const std::string window =
            commandOutput("xdotool search --pid " + std::to_string(getpid()) + " 2>/dev/null");
        ASSERT_FALSE(window.empty()) << "no window of this process on the display";
        ASSERT_EQ(system(("xdotool windowfocus --sync " + window).c_str()), 0);
        press("", 0);  // drop whatever arrived before
        tkSetKeySink(recordKey);
    }
    void TearDown() override { tkSetKeySink(nullptr); }
};

}  // namespace

TEST_F(KeyTranslation, KeysArriveAsTheirCodes) {
    struct Case {
        const char* keys;
        std::vector<int> codes;
    };
    const Case cases[] = {
        {"Left", {TK_LEFT}},       {"Up", {TK_UP}},         {"Right", {TK_RIGHT}},
        {"Down", {TK_DOWN}},       {"Return", {TK_RETURN}}, {"KP_Enter", {TK_RETURN}},
        {"Escape", {TK_ESCAPE}},   {"space", {TK_SPACE}},   {"3", {'3'}},
        {"0", {'0'}},              {"t", {'t'}},            {"shift+t", {'T'}},
        {"i", {'i'}},              {"shift+i", {'I'}},      {"z shift+z", {'z', 'Z'}},
        {"f shift+f", {'f', 'F'}},
        // Several keys at once keep their order.
        {"Left Right Up Down", {TK_LEFT, TK_RIGHT, TK_UP, TK_DOWN}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(press(c.keys, c.codes.size()), c.codes) << c.keys;
    }
}

TEST_F(KeyTranslation, KeysOutsideTheTableAreIgnored) {
    // Each ignored key is followed by a known one: only the known one arrives.
    const char* ignored[] = {"F1", "Tab", "BackSpace", "Delete", "Home", "shift+1", "comma",
                             "minus", "Shift_L", "Control_L", "ctrl+t"};
    for (const char* key : ignored) {
        EXPECT_EQ(press(std::string(key) + " x", 1), std::vector<int>{'x'}) << key;
    }
}

TEST_F(KeyTranslation, CapsLockTurnsLettersButNotDigits) {
    std::vector<int> locked = press("Caps_Lock t shift+t 3 Caps_Lock", 3);
    // Caps Lock off again whatever happened, so no later test runs with it on.
    if (press("t", 1) != std::vector<int>{'t'}) {
        ASSERT_EQ(system("xdotool key Caps_Lock"), 0);
    }
    EXPECT_EQ(locked, (std::vector<int>{'T', 't', '3'}));
    EXPECT_EQ(press("t", 1), std::vector<int>{'t'});
}
