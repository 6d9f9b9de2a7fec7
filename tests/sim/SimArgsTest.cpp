#include <gtest/gtest.h>

#include "sim/SimArgs.h"

#include <regex>
#include <set>

namespace {

// The option names written in text: words that begin with one or two
// dashes and a small letter, standing at the start, after a blank, a "[" or
// a "|" ("network-variable" is no option).
std::set<std::string> OptionWords(const std::string &text)
{
    static const std::regex word(R"((?:^|[\s\[|])(--?[a-z][a-z-]*))");
    std::set<std::string> words;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), word); it != std::sregex_iterator(); ++it)
        words.insert((*it)[1].str());
    return words;
}

std::set<std::string> TableNames()
{
    std::set<std::string> names;
    for (const TSimOptionName &option : SimKorsimOptions())
        names.insert(option.name);
    return names;
}

} // namespace

// The usage lines at the head of --help name every option the parser takes,
// and the help names none that it refuses.
TEST(SimArgs, HelpNamesEveryOptionTheParserTakes)
{
    const std::string help = SimHelpText();
    const std::string usage = help.substr(0, help.find("\n\n"));
    ASSERT_EQ(usage.rfind("Usage: korsim", 0), 0u) << usage;
    const std::set<std::string> inUsage = OptionWords(usage);
    for (const std::string &name : TableNames())
        EXPECT_TRUE(inUsage.count(name)) << name << " is missing from the usage lines";
    for (const std::string &word : OptionWords(help))
        EXPECT_TRUE(TableNames().count(word)) << word << " is in the help but the parser refuses it";
}

// Every option of the list has a reading behind it: none falls through to
// "unknown option", whatever its value.
TEST(SimArgs, EveryListedOptionIsRead)
{
    for (const TSimOptionName &option : SimKorsimOptions()) {
        SCOPED_TRACE(option.name);
        std::vector<std::string> args{option.name};
        if (option.takesValue)
            args.push_back("1");
        TSimArgs parsed;
        std::string why;
        SimParseArgs(args, parsed, why);
        EXPECT_EQ(why.find("unknown option"), std::string::npos) << why;
    }
}

TEST(SimArgs, CommandLines)
{
    const struct
    {
        std::vector<std::string> args;
        const char *why;   // empty: taken
    } cases[] = {
        {{"--kind", "netvar", "--first", "127.0.0.30", "--nv-serial", "1000011", "--nv-group", "2"}, ""},
        {{"--kind", "kor", "--chart-demo", "--first", "127.0.0.12"}, ""},
        {{"--kind", "cscript", "--kor-password", "1234", "--kor-fault", "double"}, ""},
        {{"--count", "0"}, "--count wants a number from 1 to 200"},
        {{"--count"}, "missing value: --count"},
        {{"--static", "--bogus", "1"}, "unknown option: --bogus"},
        {{"--kind", "plc"}, "--kind wants fbd, kor, cscript or netvar"},
        {{"--nv-group", "65536"}, "--nv-group"},
        {{"--find-state", "256"}, "--find-state"},
        {{"--kor-fault", "loud"}, "--kor-fault wants"},
        // --help and --write-main-map end the reading.
        {{"--help", "--bogus"}, ""},
        {{"--write-main-map", "/tmp", "--bogus"}, ""},
    };
    for (const auto &c : cases) {
        std::string line;
        for (const std::string &arg : c.args)
            line += arg + " ";
        SCOPED_TRACE(line);
        TSimArgs parsed;
        std::string why;
        EXPECT_EQ(SimParseArgs(c.args, parsed, why), *c.why == '\0');
        EXPECT_EQ(why.rfind(c.why, 0), 0u) << why;
    }
    TSimArgs parsed;
    std::string why;
    ASSERT_TRUE(SimParseArgs({"--kind", "netvar", "--first", "127.0.0.30", "--nv-serial", "1000011", "--static"},
                             parsed, why));
    EXPECT_TRUE(parsed.netvar);
    EXPECT_FALSE(parsed.cscript);
    EXPECT_FALSE(parsed.moving);
    EXPECT_EQ(parsed.first, QStringLiteral("127.0.0.30"));
    EXPECT_EQ(parsed.nv.serial, 1000011u);
    // An empty folder is still a request to write, which then fails.
    TSimArgs write;
    ASSERT_TRUE(SimParseArgs({"--write-main-map", ""}, write, why));
    EXPECT_TRUE(write.writeMainMap);
}
