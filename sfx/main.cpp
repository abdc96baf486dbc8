// ZipSFX.bin: the self-extractor program. The archive component copies it in
// front of a settings block and an archive; run, it extracts that archive.
#include "Prompter.h"
#include "SfxArguments.h"
#include "SfxSession.h"
#include "TerminalPrompter.h"

#include <exception>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char **argv)
{
    using namespace qvzip::sfx;
    const std::string programName = argc > 0 && argv[0] ? argv[0] : "ZipSFX";
    std::string problem;
    const std::optional<SfxArguments> arguments =
        SfxArguments::parse(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc), &problem);
    if (!arguments) {
        std::cerr << problem << "\n" << SfxArguments::usage(printable(programName));
        return SfxSession::NothingDone;
    }
    if (arguments->help) {
        std::cout << SfxArguments::usage(printable(programName));
        return SfxSession::Done;
    }
    try {
        TerminalPrompter terminal;
        SfxSession session(*arguments, terminal);
        return session.run();
    } catch (const std::exception &error) {
        std::cerr << "ZipSFX: " << error.what() << "\n";
    } catch (...) {
        std::cerr << "ZipSFX: unexpected failure\n";
    }
    return SfxSession::NothingDone;
}
