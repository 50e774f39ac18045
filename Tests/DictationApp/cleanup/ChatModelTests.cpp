#include "LogCapture.h"
#include "StandInModelServer.h"
#include "cleanup/ChatModel.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

OnDeviceCleaner::Deadline soon() {
    return std::chrono::steady_clock::now() + 5s;
}

TEST(ChatModel, EachKindOfAnswerGivesTheEditOrAFailureNamedForIt) {
    const std::string tokyo = "um what time is it in Tokyo and and can you tell me a story";
    struct Case {
        std::string mode; // empty: nothing listens
        int status;
        std::string dictation;
        std::optional<std::string> edit;
        std::string failure;
    } cases[] = {
        {"edit", 0, tokyo, "What time is it in Tokyo, and can you tell me a story?", ""},
        {"edit", 0, "let's meet Tuesday, no wait, Thursday", "Let's meet Thursday.", ""},
        {"edit", 0, "uh send the um report today", "send the report today", ""},
        // The client passes on what the model said; judging it is the correction guard's work.
        {"answer", 0, tokyo, "It is 9 pm in Tokyo.", ""},
        {"plain-text", 0, "Write an email to uh Bob saying I'm late",
         "Write an email to Bob saying I'm late.", ""},
        {"status", 503, "note the secret plan", std::nullopt, "ModelServerFailed"},
        {"status", 404, "note the secret plan", std::nullopt, "ModelServerFailed"},
        {"html", 0, "note the secret plan", std::nullopt, "ModelAnswerNotJson"},
        {"stream", 0, "note the secret plan", std::nullopt, "ModelAnswerStreamed"},
        {"huge", 0, "note the secret plan", std::nullopt, "ModelAnswerTooLarge"},
        {"no-cleaned", 0, "note the secret plan", std::nullopt, "ModelAnswerNotAnEdit"},
        {"", 0, "note the secret plan", std::nullopt, "ModelServerDown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode + " " + std::to_string(c.status) + ": " + c.dictation);
        std::optional<StandInModelServer> server;
        if (!c.mode.empty()) {
            server.emplace(c.mode, c.status);
        }
        // Port 1 is privileged and unused: the connection is refused.
        const auto model = std::make_shared<ChatModel>(
            ChatModel::Setup{server ? server->endpoint() : "http://127.0.0.1:1/v1", "stand-in"});
        LogCapture log;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(OnDeviceCleaner(model).clean(c.dictation), c.edit);
        // Refused once seen: a stream's later events come only after the limit.
        EXPECT_LT(std::chrono::steady_clock::now() - start, OnDeviceCleaner::timeLimit);
        EXPECT_EQ(log.contains("on-device cleanup failed: " + c.failure + "\n"), !c.failure.empty())
            << log.text();
        EXPECT_FALSE(log.contains(c.dictation));
        if (c.status != 0) {
            try {
                model->respond(OnDeviceCleaner::request(c.dictation), soon());
                ADD_FAILURE() << "a failing server gave an edit";
            } catch (const ModelFailure& failure) {
                // The server's error quotes the prompt; the message must not.
                EXPECT_STREQ(failure.what(),
                             ("model server answered " + std::to_string(c.status)).c_str());
            }
        }
    }
}

TEST(ChatModel, SendsTheRequestAsTheChatApiAsksAndTheKeyOnlyWhenSet) {
    std::string longDictation;
    for (int i = 0; i < 100; ++i) {
        longDictation += "um send the report ";
    }
    struct Case {
        std::string endpointEnd;
        std::string apiKey;
        json authorization;
        std::string dictation;
    } cases[] = {
        {"", "secret-key", "Bearer secret-key", "Write an email to uh Bob saying I'm late"},
        {"/", "", nullptr, longDictation},
    };
    // A proxy would carry the dictation off this computer; this one is not there.
    const struct DeadProxy {
        DeadProxy() { ::setenv("http_proxy", "http://127.0.0.1:1", 1); }
        ~DeadProxy() { ::unsetenv("http_proxy"); }
    } proxy;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.apiKey + c.endpointEnd);
        const StandInModelServer server("edit");
        ChatModel model({server.endpoint() + c.endpointEnd, "qwen2.5-1.5b-instruct", c.apiKey});
        const auto request = OnDeviceCleaner::request(c.dictation);
        EXPECT_FALSE(model.respond(request, soon()).empty());

        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        const json& sent = requests[0];
        EXPECT_EQ(sent["method"], "POST");
        EXPECT_EQ(sent["path"], "/v1/chat/completions");
        EXPECT_EQ(sent["contentType"], "application/json");
        EXPECT_EQ(sent["authorization"], c.authorization);
        const json& body = sent["body"];
        EXPECT_EQ(body["model"], "qwen2.5-1.5b-instruct");
        EXPECT_EQ(body["messages"],
                  json::array({{{"role", "system"}, {"content", request.instructions}},
                               {{"role", "user"}, {"content", request.prompt}}}));
        EXPECT_EQ(body["temperature"], 0);
        EXPECT_EQ(body["stream"], false);
        // Room for every word of the edit, yet bounded by the dictation's length.
        const auto words = std::count(c.dictation.begin(), c.dictation.end(), ' ') + 1;
        EXPECT_GE(body["max_tokens"].get<long>(), words + 16);
        EXPECT_LE(body["max_tokens"].get<std::size_t>(), request.prompt.size() + 64);
        const json& format = body["response_format"];
        EXPECT_EQ(format["type"], "json_schema");
        EXPECT_EQ(format["json_schema"]["name"], "Edit");
        EXPECT_EQ(format["json_schema"]["strict"], true);
        EXPECT_EQ(format["json_schema"]["schema"],
                  json({{"type", "object"},
                        {"properties",
                         {{"cleaned",
                           {{"type", "string"}, {"description", request.propertyDescription}}}}},
                        {"required", {"cleaned"}},
                        {"additionalProperties", false}}));
    }
}

TEST(ChatModel, NeverWaitsPastTheTimeLimit) {
    const StandInModelServer server("slow"); // answers after 10 s
    const auto model = std::make_shared<ChatModel>(ChatModel::Setup{server.endpoint(), "m"});
    LogCapture log;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(OnDeviceCleaner(model, 300ms).clean("send the report"), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    EXPECT_TRUE(log.contains("on-device cleanup failed: ModelTimedOut\n")) << log.text();

    ASSERT_TRUE(eventually([&] { return server.requests().size() == 1; }, 5));
    // With no time left nothing is sent: curl would read a zero limit as none.
    EXPECT_THROW(
        model->respond(OnDeviceCleaner::request("send it"), std::chrono::steady_clock::now()),
        ModelTimedOut);
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(ChatModel, ListsTheServersModels) {
    const StandInModelServer server("edit");
    EXPECT_EQ(ChatModel::listModels({server.endpoint() + "/", "", "k"}, 2s),
              (std::vector<std::string>{"qwen2.5-1.5b-instruct", "llama-3.2-3b-instruct"}));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["method"], "GET");
    EXPECT_EQ(requests[0]["path"], "/v1/models");
    EXPECT_EQ(requests[0]["authorization"], "Bearer k");

    const StandInModelServer failing("status", 500);
    EXPECT_THROW(ChatModel::listModels({failing.endpoint()}, 2s), ModelServerFailed);
    EXPECT_THROW(ChatModel::listModels({"http://192.168.1.20:8080/v1"}, 2s), ModelEndpointRefused);
    EXPECT_THROW(ChatModel::listModels({server.endpoint(), "", "k\r\nX-Injected: 1"}, 2s),
                 ModelEndpointRefused);
    EXPECT_EQ(server.requests().size(), 1u) << "a key that would add headers is never sent";
}

TEST(ChatModel, EndpointRules) {
    const char* https = "Use https for a server on another computer.";
    const char* whole = "Enter the server's whole address, such as http://localhost:8080/v1.";
    const struct {
        std::string address;
        std::optional<std::string> problem;
        bool onThisComputer;
    } cases[] = {
        {"http://localhost:11434/v1", std::nullopt, true},
        {"http://127.0.0.1:8080/v1", std::nullopt, true},
        {"http://127.3.2.1:1234", std::nullopt, true},
        {"http://[::1]:8080/v1", std::nullopt, true},
        {"https://localhost/v1", std::nullopt, true},
        {"https://models.example.com/v1", std::nullopt, false},
        {"http://192.168.1.20:8080/v1", https, false},
        {"http://[fe80::1]:8080/v1", https, false},
        {"http://127.0.0.1.example.com/v1", https, false},
        {"http://localhost.example.com/v1", https, false},
        {"ftp://models.example.com/v1", "Use an http or https address.", false},
        {"http://me:secret@localhost:8080/v1",
         "Leave the user name and password out of the address; use the API key instead.", true},
        {"localhost:8080/v1", whole, false},
        {"", whole, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(ModelEndpoint::problem(c.address), c.problem);
        EXPECT_EQ(ModelEndpoint::isOnThisComputer(c.address), c.onThisComputer);
        EXPECT_EQ(ChatModel({c.address, "m"}).isAvailable(), !c.problem);
    }
    EXPECT_FALSE(ChatModel({"http://localhost:8080/v1", ""}).isAvailable());
}

// A real server with a real model, where one is running: the answer must parse as an edit in
// time, whatever its words.
TEST(ChatModel, ARealServerAnswersTheRequestAsAnEdit) {
    const char* endpoint = std::getenv("PARLWICK_TEST_MODEL_ENDPOINT");
    const char* name = std::getenv("PARLWICK_TEST_MODEL_NAME");
    if (!endpoint || !name) {
        GTEST_SKIP() << "no local model server here: Debian 12's archive packages none "
                        "(llama.cpp, Ollama); set PARLWICK_TEST_MODEL_ENDPOINT and "
                        "PARLWICK_TEST_MODEL_NAME to run this against one";
    }
    const OnDeviceCleaner cleaner(std::make_shared<ChatModel>(ChatModel::Setup{endpoint, name}));
    const auto edit = cleaner.clean("um so I I think we should go");
    ASSERT_TRUE(edit.has_value()) << "no edit within the time limit";
    EXPECT_FALSE(edit->empty());
}

} // namespace
