/*
 * Asks the terminal which graphics it supports by writing one batch of queries, gathering the
 * replies until the last is complete or time runs out, and parsing whatever came. The parser works
 * on a plain string and needs no terminal.
 */
#include "platform/terminal_probe.h"

#include <poll.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>

namespace {

// How long the terminal has to answer (over ssh too).
constexpr int kProbeMs = 400;

// Index of the "c" that closes the device attributes reply, or npos while it is unfinished:
// "\033[?62;4c" gives 7.
size_t device_attributes_end(const std::string& in) {
    const size_t at = in.find("\033[?");
    if (at == std::string::npos) return std::string::npos;
    for (size_t i = at + 3; i < in.size(); ++i) {
        if (in[i] == 'c') return i;
        if (!std::isdigit(static_cast<unsigned char>(in[i])) && in[i] != ';') return std::string::npos;
    }
    return std::string::npos;
}

}  // namespace

void parse_graphics_answers(const std::string& in, int rows, int cols, GraphicsSupport& g) {
    g.kitty = in.find("\033_Gi=31;OK") != std::string::npos;
    if (const size_t version = in.find("\033P>|"); version != std::string::npos) {
        const std::string name = in.substr(version + 4, in.find('\033', version + 4) - (version + 4));
        g.iterm2 = name.find("iTerm2") != std::string::npos || name.find("WezTerm") != std::string::npos;
    }
    if (const size_t da = in.find("\033[?"); da != std::string::npos) {
        const size_t end = device_attributes_end(in);
        // Semicolons at both ends make 4 match only as a whole attribute: ";62;4;" has it, ";64;"
        // does not.
        if (end != std::string::npos)
            g.sixel = (";" + in.substr(da + 3, end - da - 3) + ";").find(";4;") != std::string::npos;
    }
    // CSI 6 ; height ; width t: a cell; CSI 4 ; height ; width t: the text area.
    int h = 0, w = 0;
    if (const size_t at = in.find("\033[6;");
        at != std::string::npos && std::sscanf(in.c_str() + at, "\033[6;%d;%dt", &h, &w) == 2 && h > 0 && w > 0) {
        g.cell_height = h;
        g.cell_width = w;
    } else if (const size_t at4 = in.find("\033[4;"); at4 != std::string::npos &&
                                                      std::sscanf(in.c_str() + at4, "\033[4;%d;%dt", &h, &w) == 2 &&
                                                      h > 0 && w > 0 && rows > 0 && cols > 0) {
        // Without a cell size, the text area is divided by the grid: 600 x 960 pixels over 25 x 80
        // cells gives 24 x 12.
        g.cell_height = h / rows;
        g.cell_width = w / cols;
    }
}

GraphicsSupport probe_terminal_graphics(int in_fd, int out_fd, int rows, int cols) {
    GraphicsSupport g;
    // The device attributes query must stay last, because its reply ends the wait below.
    static const char kQuery[] = "\033_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\033\\\033[>0q\033[16t\033[14t\033[c";
    if (write(out_fd, kQuery, sizeof kQuery - 1) < 0) return g;
    std::string in;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kProbeMs);
    while (device_attributes_end(in) == std::string::npos) {
        // The time left is worked out afresh each round, so replies arriving in pieces cannot
        // stretch the total wait.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        pollfd fd{in_fd, POLLIN, 0};
        if (poll(&fd, 1, static_cast<int>(left)) <= 0) break;
        char buf[256];
        const ssize_t n = read(in_fd, buf, sizeof buf);
        if (n <= 0) break;
        in.append(buf, static_cast<size_t>(n));
    }
    parse_graphics_answers(in, rows, cols, g);
    return g;
}
