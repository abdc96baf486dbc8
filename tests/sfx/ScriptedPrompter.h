/*
 * Stands in for the terminal so that a session can run inside the test process. Each question
 * takes the next answer from a queue, and questions, printed text and any shortage of answers stay
 * readable afterwards.
 */
#pragma once

#include "Prompter.h"

#include <deque>
#include <string>
#include <vector>

namespace sfxtest {

// Someone at the terminal who gives the answers in order and whose every
// question is recorded. An empty answer takes the question's default.
class ScriptedPrompter final : public qvzip::sfx::Prompter {
public:
    explicit ScriptedPrompter(std::vector<std::string> answers) : m_answers(answers.begin(), answers.end()) {}

    bool interactive() const override { return true; }
    std::string askLine(const std::string &question, const std::string &defaultAnswer) override
    {
        questions.push_back(question);
        if (m_answers.empty()) {
            // Running out does not stop the session: it goes on with the default, and this count
            // lets a test notice.
            ++unanswered;
            return defaultAnswer;
        }
        std::string answer = m_answers.front();
        m_answers.pop_front();
        return answer.empty() ? defaultAnswer : answer;
    }
    // Secrets come from the same queue, so they must be scripted in the order asked.
    std::string askSecret(const std::string &question) override { return askLine(question, ""); }
    void say(const std::string &line) override { output += line + "\n"; }
    void warn(const std::string &line) override { output += line + "\n"; }

    std::size_t answersLeft() const { return m_answers.size(); }
    bool asked(const std::string &questionStart) const
    {
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        for (const std::string &question : questions)
            if (question.rfind(questionStart, 0) == 0)
                return true;
        return false;
    }

    std::vector<std::string> questions;
    std::string output;
    int unanswered = 0;

private:
    std::deque<std::string> m_answers;
};

} // namespace sfxtest
