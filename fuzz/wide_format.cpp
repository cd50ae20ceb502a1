// swprintf, vswprintf and swscanf of the wide runtime with formats built from the supported
// conversions and arguments of the matching types. Every output buffer is followed by guard
// characters that must survive the call. Formatted text made only of ASCII is compared with
// the host's snprintf of the same format, which follows the same C rules.
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>
#include <windows.h>

#include "fuzz_check.h"
#include "fuzz_environment.h"

namespace {

// Fills the whole buffer before a call, not just the part behind it, so characters the runtime
// leaves alone still hold this value.
constexpr char16_t Guard = 0xA5A5;
constexpr size_t GuardLength = 4;
// Bounds the arguments of one call and also the template recursion in WithArguments and ScanInto,
// which instantiate a call for each combination of argument types. Raising it multiplies those
// combinations.
constexpr size_t MaximumArguments = 4;
// Widths and precisions stay below this: the runtime builds a zero-padded field in memory
// before it bounds it to the buffer, so a width near INT_MAX asks for gigabytes. Setting
// FORKLINE_FUZZ_HUGE_FIELDS=1 lifts the bound (to replay fuzz/crashes/wide_format).
constexpr int UsualMaximumFieldSize = 99999;

// Set at most once, in LLVMFuzzerInitialize before the first input; FieldDigits reads it for each
// width and precision.
int& MaximumFieldSize() {
    static int maximum = UsualMaximumFieldSize;
    return maximum;
}

enum class ArgumentKind { Signed, Unsigned, Wide, Narrow };

// One argument of a print job. `kind` decides which member is passed: `number` for Signed and
// Unsigned, `wide` or `hostText` for Wide, `narrow` for Narrow. WithArguments passes c_str()
// pointers into these strings, so the job must outlive the call.
struct Argument {
    ArgumentKind kind = ArgumentKind::Signed;
    int number = 0;
    std::u16string wide;
    std::string narrow;
    std::string hostText; // a wide argument as the host's %s reads it
    bool null = false;
};

// A buffer of `count` characters with guards behind it.
class GuardedBuffer {
public:
    // With a count of 0 the guards start at the first character, so any write at all is noticed.
    explicit GuardedBuffer(size_t count) : count_(count), storage_(count + GuardLength, Guard) {}

    WCHAR* Data() { return count_ == 0 && storage_.empty() ? nullptr : storage_.data(); }
    const WCHAR* Text() const { return storage_.data(); }
    size_t Count() const { return count_; }

    bool GuardsIntact() const {
        for (size_t index = count_; index < storage_.size(); ++index) {
            if (storage_[index] != Guard) {
                return false;
            }
        }
        return true;
    }

private:
    size_t count_;
    std::vector<WCHAR> storage_;
};

// Draws characters from 1 to 127. Zero is left out because the text is passed on through c_str()
// and would end there. Scan literals disallow the percent sign, which would start a conversion
// without a destination.
std::u16string AsciiText(FuzzedDataProvider& input, size_t maximum, bool allowPercent) {
    std::u16string text;
    size_t length = input.ConsumeIntegralInRange<size_t>(0, maximum);
    for (size_t index = 0; index < length; ++index) {
        auto character = static_cast<char16_t>(input.ConsumeIntegralInRange<int>(1, 127));
        if (character == u'%' && !allowPercent) {
            character = u'_';
        }
        text.push_back(character);
    }
    return text;
}

// One branch stays within ASCII, which a job needs to remain comparable with the host. The other
// takes any 16-bit value, unpaired surrogates included, and replaces only zero.
std::u16string AnyText(FuzzedDataProvider& input, size_t maximum) {
    if (input.ConsumeBool()) {
        return AsciiText(input, maximum, true);
    }
    std::u16string text;
    size_t length = input.ConsumeIntegralInRange<size_t>(0, maximum);
    for (size_t index = 0; index < length; ++index) {
        auto character = input.ConsumeIntegral<char16_t>();
        text.push_back(character == 0 ? u'?' : character);
    }
    return text;
}

bool IsAscii(std::u16string_view text) {
    for (char16_t character : text) {
        if (character >= 0x80) {
            return false;
        }
    }
    return true;
}

// Cuts each character to one char, so it is right for ASCII only; callers test IsAscii first.
std::string Narrowed(std::u16string_view ascii) {
    return std::string(ascii.begin(), ascii.end());
}

// A format and the arguments it takes, with the same format spelled for the host's snprintf.
struct PrintJob {
    std::u16string format;
    // Matches `format` only while `comparable` holds; FuzzFormatting does not use it otherwise.
    std::string hostFormat;
    std::vector<Argument> arguments;
    // Pieces can clear this but never set it again, so a single piece without a host equivalent
    // rules out the comparison for the whole job.
    bool comparable = true; // the host's snprintf gives the same text
};

std::string FieldDigits(FuzzedDataProvider& input) {
    return std::to_string(input.ConsumeIntegralInRange<int>(0, MaximumFieldSize()));
}

// Spells one conversion twice from the same choices. Flags, width and precision go into both
// formats, the length modifier only into the tested one. A '-' flag, width 5, modifier l and kind
// S give "%-5lS" for the runtime and "%-5s" for the host, and both read the same narrow string if
// it is ASCII.
void AddConversion(FuzzedDataProvider& input, PrintJob& job) {
    static constexpr char Kinds[] = {'d', 'i', 'u', 'x', 'X', 's', 'S', 'c', '%'};
    std::string spec = "%";
    for (char flag : {'-', '0', '+', ' '}) {
        if (input.ConsumeBool()) {
            spec += flag;
        }
    }
    if (input.ConsumeBool()) {
        // A drawn width of 0 is read as the 0 flag, which C allows to be repeated.
        spec += FieldDigits(input);
    }
    if (input.ConsumeBool()) {
        // A point without digits is a precision of zero in C, so "%.s" prints none of its string.
        spec += '.';
        if (input.ConsumeBool()) {
            spec += FieldDigits(input);
        }
    }
    // l and h change nothing here; the host's h would cut the argument to a short.
    std::string modifier = input.ConsumeBool() ? (input.ConsumeBool() ? "l" : "h") : "";
    const char kind = Kinds[input.ConsumeIntegralInRange<size_t>(0, sizeof Kinds - 1)];
    job.format += std::u16string(spec.begin(), spec.end()) +
                  std::u16string(modifier.begin(), modifier.end()) + static_cast<char16_t>(kind);
    if (kind == '%') {
        // Flags and widths before %% mean nothing in C; only the plain form is comparable.
        job.comparable = job.comparable && spec == "%";
        job.hostFormat += spec + "%";
        return;
    }
    // S takes a narrow string in the runtime, but a wchar_t string on a POSIX host, so the host
    // gets s for both kinds.
    job.hostFormat += spec + (kind == 'S' ? 's' : kind);
    Argument argument;
    switch (kind) {
    case 'u':
    case 'x':
    case 'X':
        argument.kind = ArgumentKind::Unsigned;
        argument.number = input.ConsumeIntegral<int>();
        break;
    case 's':
    case 'S':
        argument.kind = kind == 's' ? ArgumentKind::Wide : ArgumentKind::Narrow;
        // One string in sixteen is null. C does not define printing it, so such a job is not
        // compared.
        argument.null = input.ConsumeIntegralInRange<int>(0, 15) == 0;
        argument.wide = AnyText(input, 40);
        job.comparable = job.comparable && !argument.null && IsAscii(argument.wide);
        // `wide` is drawn for S too, where it only decides whether `narrow` becomes its ASCII copy
        // or free bytes. In the second case the job has already been marked as not comparable.
        if (IsAscii(argument.wide)) {
            argument.narrow = Narrowed(argument.wide);
            argument.hostText = argument.narrow;
        } else {
            // Bytes that need not be UTF-8, and a precision may cut a sequence.
            argument.narrow = input.ConsumeBytesAsString(input.ConsumeIntegralInRange(0, 40));
            // Reading through c_str() stops at the first zero, so the string is cut there. Without
            // one, find returns npos and substr keeps everything.
            argument.narrow = argument.narrow.substr(0, argument.narrow.find('\0'));
        }
        break;
    case 'c':
        // Zero remains comparable: the host writes and counts a zero character, and CheckFormatted
        // compares by length instead of stopping at a terminator.
        argument.number = input.ConsumeIntegralInRange<int>(0, 0xFFFF);
        job.comparable = job.comparable && argument.number < 0x80;
        break;
    default:
        argument.number = input.ConsumeIntegral<int>();
        break;
    }
    job.arguments.push_back(std::move(argument));
}

// An unknown conversion: copied as it stands, taking no argument.
void AddUnknownConversion(FuzzedDataProvider& input, PrintJob& job) {
    static constexpr char Letters[] = {'q', 'y', 'z', 'w', 'k', '!', '$'};
    const char letter = Letters[input.ConsumeIntegralInRange<size_t>(0, sizeof Letters - 1)];
    job.format += u'%';
    job.format += static_cast<char16_t>(letter);
    // hostFormat gets nothing for this piece, so the two formats no longer say the same.
    job.comparable = false;
}

// Joins up to 8 pieces. Two of the four cases lead to a conversion, so those are the most frequent
// kind.
PrintJob MakePrintJob(FuzzedDataProvider& input) {
    PrintJob job;
    const int pieces = input.ConsumeIntegralInRange<int>(0, 8);
    for (int piece = 0; piece < pieces; ++piece) {
        switch (input.ConsumeIntegralInRange<int>(0, 3)) {
        case 0: {
            std::u16string literal = AnyText(input, 12);
            // A percent sign here would form a conversion with no argument of its own and shift
            // the later ones onto the wrong types.
            for (char16_t& character : literal) {
                character = character == u'%' ? u'_' : character;
            }
            job.format += literal;
            job.comparable = job.comparable && IsAscii(literal);
            // Other text is replaced by an empty one to keep it out of Narrowed; the line above
            // has already ruled out the comparison.
            job.hostFormat += Narrowed(IsAscii(literal) ? literal : u"");
            break;
        }
        case 1:
            AddUnknownConversion(input, job);
            break;
        default:
            // With four arguments queued, further conversions are dropped before they reach the
            // format, so no conversion is left without an argument.
            if (job.arguments.size() < MaximumArguments) {
                AddConversion(input, job);
            }
            break;
        }
    }
    return job;
}

// Turns the arguments WithArguments passes into the va_list that vswprintf takes.
int CallVswprintf(WCHAR* buffer, size_t count, const WCHAR* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int length = vswprintf(buffer, count, format, arguments);
    va_end(arguments);
    return length;
}

// Returns the length of the full text even if `count` is 0 or too small, which lets FuzzFormatting
// measure before it writes.
int CallHostSnprintf(char* buffer, size_t count, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wformat-nonliteral"
    const int length = vsnprintf(buffer, count, format, arguments);
#pragma clang diagnostic pop
    va_end(arguments);
    return length;
}

// Calls `call` with the job's arguments, each passed with the type its conversion reads.
template <typename Call, typename... Passed>
int WithArguments(const std::vector<Argument>& arguments, size_t next, bool host, Call&& call,
                  Passed... passed) {
    // This end must be known at compile time, or the pack would grow forever. A job never holds
    // more arguments than this, so none is lost.
    if constexpr (sizeof...(Passed) >= MaximumArguments) {
        return call(passed...);
    } else {
        if (next == arguments.size()) {
            return call(passed...);
        }
        const Argument& argument = arguments[next];
        // A variadic call needs static types, so each step turns one runtime kind into a typed
        // parameter. For a Signed and then a Wide argument, the first step appends an int, the
        // second a string pointer, and the third finds `next` equal to 2 and makes the call.
        switch (argument.kind) {
        case ArgumentKind::Signed:
            return WithArguments(arguments, next + 1, host, call, passed..., argument.number);
        case ArgumentKind::Unsigned:
            return WithArguments(arguments, next + 1, host, call, passed...,
                                 static_cast<unsigned>(argument.number));
        case ArgumentKind::Wide:
            // The runtime's %s reads 16-bit characters and the host's reads chars, so the same
            // argument needs two types.
            if (host) {
                return WithArguments(arguments, next + 1, host, call, passed...,
                                     argument.hostText.c_str());
            }
            return WithArguments(arguments, next + 1, host, call, passed...,
                                 argument.null ? nullptr : argument.wide.c_str());
        case ArgumentKind::Narrow:
            return WithArguments(arguments, next + 1, host, call, passed...,
                                 argument.null ? nullptr : argument.narrow.c_str());
        }
        return -1;
    }
}

// What the host's snprintf makes of the same format: the full length, and as much of the text
// as the buffer under test could hold.
struct HostText {
    size_t length = 0;
    std::string prefix;
};

// Checks one result against the rules that hold for any format, then against the host's text if
// `expected` is given.
void CheckFormatted(const GuardedBuffer& buffer, int length, const HostText* expected) {
    FuzzCheck(buffer.GuardsIntact(), "swprintf wrote past the end of its buffer");
    // Returns early because there is no place even for a terminator, and Count() - 1 below would
    // wrap around.
    if (buffer.Count() == 0) {
        FuzzCheck(length == -1, "swprintf into no room reports a cut text");
        return;
    }
    FuzzCheck(length >= -1 && (length == -1 || static_cast<size_t>(length) < buffer.Count()),
              "swprintf returns a length that fits, or -1");
    // A cut text must fill the buffer up to its last place, which holds the terminator.
    const size_t written = length >= 0 ? static_cast<size_t>(length) : buffer.Count() - 1;
    FuzzCheck(buffer.Text()[written] == 0, "swprintf terminates its text inside the buffer");
    if (expected == nullptr) {
        return;
    }
    // The terminator needs a place too, hence "less than". For "hello" and a count of 5 the result
    // must be -1, with "hell" and a zero in the buffer; a count of 6 must give 5 and the whole
    // word.
    const bool fits = expected->length < buffer.Count();
    FuzzCheck(fits ? length == static_cast<int>(expected->length) : length == -1,
              "swprintf's length is the host's for the same format");
    for (size_t index = 0; index < written; ++index) {
        FuzzCheck(buffer.Text()[index] == static_cast<unsigned char>(expected->prefix[index]),
                  "swprintf's text is the host's for the same format");
    }
}

// Draws the job, then the buffer size, then the function to call. Changing that order changes what
// existing corpus inputs mean.
void FuzzFormatting(FuzzedDataProvider& input) {
    const PrintJob job = MakePrintJob(input);
    const size_t count = input.ConsumeIntegralInRange<size_t>(0, 300);
    const bool useVaList = input.ConsumeBool();

    GuardedBuffer buffer(count);
    const int length = WithArguments(job.arguments, 0, false, [&](auto... passed) {
        return useVaList ? CallVswprintf(buffer.Data(), count, job.format.c_str(), passed...)
                         : swprintf(buffer.Data(), count, job.format.c_str(), passed...);
    });

    HostText expected;
    if (job.comparable) {
        // The first host call only measures; the second writes as much as fits. Both walk the same
        // arguments as the tested call, with `host` set to pick the char strings.
        const int hostLength = WithArguments(job.arguments, 0, true, [&](auto... passed) {
            return CallHostSnprintf(nullptr, 0, job.hostFormat.c_str(), passed...);
        });
        FuzzCheck(hostLength >= 0, "the host formats every comparable job");
        expected.length = static_cast<size_t>(hostLength);
        // Holds `count` characters and a terminator, so every index CheckFormatted compares is
        // inside, and a count of 0 still leaves room for the zero.
        expected.prefix.assign(count + 1, '\0');
        WithArguments(job.arguments, 0, true, [&](auto... passed) {
            return CallHostSnprintf(expected.prefix.data(), expected.prefix.size(),
                                    job.hostFormat.c_str(), passed...);
        });
    }
    CheckFormatted(buffer, length, job.comparable ? &expected : nullptr);
}

// One field of a scan format and where it is stored.
struct ScanField {
    char kind = 'd';
    bool suppressed = false;
    size_t width = 0; // 0: none given
    int number = 0;
    unsigned unsignedNumber = 0;
    std::vector<WCHAR> text; // %s and %c destinations, guards included
};

// The characters a stored %s or %c may write: %5s needs 6 with its terminator, %5c exactly 5
// because it adds none, and a plain %c 1.
size_t TextRoom(const ScanField& field) {
    if (field.kind == 's') {
        return field.width + 1;
    }
    return field.width == 0 ? 1 : field.width;
}

// Appends one field to the format and records it in `fields`, so that the order in both is the
// same.
void AddScanField(FuzzedDataProvider& input, std::u16string& format,
                  std::vector<ScanField>& fields) {
    static constexpr char Kinds[] = {'d', 'u', 'x', 's', 'c'};
    ScanField field;
    field.kind = Kinds[input.ConsumeIntegralInRange<size_t>(0, sizeof Kinds - 1)];
    field.suppressed = input.ConsumeIntegralInRange<int>(0, 3) == 0;
    // A stored %s needs a width, as in C, or nothing bounds it.
    const bool needsWidth = field.kind == 's' && !field.suppressed;
    if (needsWidth || input.ConsumeBool()) {
        // Starts at 1 because 0 stands for no width.
        field.width = input.ConsumeIntegralInRange<size_t>(1, 64);
    }
    format += u'%';
    if (field.suppressed) {
        format += u'*';
    }
    if (field.width != 0) {
        const std::string digits = std::to_string(field.width);
        format += std::u16string(digits.begin(), digits.end());
    }
    if (input.ConsumeIntegralInRange<int>(0, 3) == 0) {
        format += input.ConsumeBool() ? u'l' : u'h';
    }
    format += static_cast<char16_t>(field.kind);
    if (!field.suppressed && (field.kind == 's' || field.kind == 'c')) {
        // The room and the guards behind it start with the same value. Suppressed and numeric
        // fields leave `text` empty, which CheckScanned uses to pass over them.
        field.text.assign(TextRoom(field) + GuardLength, Guard);
    }
    fields.push_back(std::move(field));
}

// Judges the fields by the count swscanf returned: stored fields are the first `stored` ones that
// are not suppressed. EOF is negative, so then none counts as stored.
void CheckScanned(const std::vector<ScanField>& fields, int stored) {
    size_t storing = 0;
    for (const ScanField& field : fields) {
        storing += field.suppressed ? 0 : 1;
    }
    FuzzCheck(stored == EOF || (stored >= 0 && static_cast<size_t>(stored) <= storing),
              "swscanf returns EOF or at most the fields it could store");
    int storedSoFar = 0;
    for (const ScanField& field : fields) {
        if (field.suppressed) {
            continue;
        }
        // Counted before the numeric fields are passed over, since they take part in the returned
        // count. For "%d%5s" and a result of 1, the number was stored and the string was not.
        const bool wasStored = storedSoFar++ < stored;
        if (field.text.empty()) {
            continue;
        }
        const size_t room = TextRoom(field);
        // Checked for fields that were not stored as well, as a failed conversion must not write
        // past its room either.
        for (size_t index = room; index < field.text.size(); ++index) {
            FuzzCheck(field.text[index] == Guard, "swscanf wrote past a field's buffer");
        }
        // %c is left out because it writes no terminator.
        if (wasStored && field.kind == 's') {
            bool terminated = false;
            for (size_t index = 0; index < room && !terminated; ++index) {
                terminated = field.text[index] == 0;
            }
            FuzzCheck(terminated, "swscanf terminates a %s field inside its width");
        }
    }
}

// Calls swscanf with a destination of the type each stored field writes.
template <typename... Passed>
int ScanInto(const std::u16string& text, const std::u16string& format,
             const std::vector<ScanField*>& storing, size_t next, Passed... passed) {
    // Ends the recursion as in WithArguments; `fields` is capped at the same number, suppressed
    // ones included.
    if constexpr (sizeof...(Passed) >= MaximumArguments) {
        return swscanf(text.c_str(), format.c_str(), passed...);
    } else {
        if (next == storing.size()) {
            return swscanf(text.c_str(), format.c_str(), passed...);
        }
        ScanField& field = *storing[next];
        switch (field.kind) {
        case 'd':
            return ScanInto(text, format, storing, next + 1, passed..., &field.number);
        case 'u':
        case 'x':
            return ScanInto(text, format, storing, next + 1, passed..., &field.unsignedNumber);
        // s and c both write into the guarded text.
        default:
            return ScanInto(text, format, storing, next + 1, passed..., field.text.data());
        }
    }
}

void FuzzScanning(FuzzedDataProvider& input) {
    std::u16string format;
    std::vector<ScanField> fields;
    const int pieces = input.ConsumeIntegralInRange<int>(0, 8);
    for (int piece = 0; piece < pieces; ++piece) {
        switch (input.ConsumeIntegralInRange<int>(0, 3)) {
        case 0:
            // Without percent signs, so literals cannot add a conversion that has no destination.
            format += AsciiText(input, 4, false);
            break;
        case 1:
            format += input.ConsumeBool() ? u" " : u"%%";
            break;
        default:
            if (fields.size() < MaximumArguments) {
                AddScanField(input, format, fields);
            }
            break;
        }
    }
    const std::u16string text = AnyText(input, 200);

    // Gathered only once `fields` is complete, since a later push_back could move the elements and
    // leave these pointers dangling.
    std::vector<ScanField*> storing;
    for (ScanField& field : fields) {
        if (!field.suppressed) {
            storing.push_back(&field);
        }
    }
    CheckScanned(fields, ScanInto(text, format, storing, 0));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    PrepareFuzzEnvironment();
    const char* huge = getenv("FORKLINE_FUZZ_HUGE_FIELDS");
    // Looks at the first character only.
    if (huge != nullptr && huge[0] == '1') {
        MaximumFieldSize() = INT_MAX;
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    // The first choice picks the half to run, so each input exercises either printing or scanning.
    if (input.ConsumeBool()) {
        FuzzFormatting(input);
    } else {
        FuzzScanning(input);
    }
    return 0;
}
