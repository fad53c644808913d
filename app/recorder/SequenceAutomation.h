#pragma once
// SequenceAutomation: the automation word of the sequence panel, for
// end-to-end tests (see RecorderAutomation; the panel's views carry the
// identifiers "sequence.add", "sequence.row.N" and so on for tap-id):
//
//     panel sequence    ok open=0|1 mode=M steps=N rows=N order=T,T,...
//                       saved=TEXT alpha=A
//
// `steps` and `order` are the active function's list (step types, in order),
// `rows` what the table shows, `saved` the load button's count.
// Threading: main thread only.

#include <functional>
#include <string>

class RecorderSurface;

class SequenceAutomation {
public:
    SequenceAutomation() = delete;
    static bool handles(const std::string& line);
    static void perform(RecorderSurface& recorder, const std::function<void(const std::string&)>& reply);
};
