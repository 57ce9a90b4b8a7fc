/*
 * Builds the forms, sends them in one go, then parses and hands over the answers in order, so
 * failures surface where single requests would have met them.
 */
#include "walklevel.h"

#include <exception>

void askLevel(const char* path, const std::vector<const Json*>& items,
              const std::function<FormFields(const Json& item)>& formOf, const SendAll& sendAll,
              const std::function<void(const Json& reply, const Json& item)>& take) {
    std::vector<FormFields> forms;
    std::exception_ptr unasked;
    for (const Json* item : items) {
        try {
            forms.push_back(formOf(*item));
        } catch (...) {
            // Held back: the items before this one are still asked and taken first.
            unasked = std::current_exception();
            break;
        }
    }
    std::vector<HttpSession::Answer> answers = sendAll(forms);
    for (size_t i = 0; i < answers.size(); ++i) {
        if (answers[i].failure) throw *answers[i].failure;
        const Json reply = HttpSession::parseReply(path, answers[i].text);
        std::string().swap(answers[i].text);  // held no longer than its JSON
        // Forms stop at the first bad item, so answer i belongs to item i.
        take(reply, *items[i]);
    }
    if (unasked) std::rethrow_exception(unasked);
}
