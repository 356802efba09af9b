#pragma once
// Certificates for loopback tests, made with the openssl command into a temporary folder once
// per test process:
//   - a test CA and a server certificate it signed for "localhost" and 127.0.0.1;
//   - the same CA's certificate for another name only ("rooms.invalid"), to prove host checks;
//   - a second, unknown CA and a "localhost" certificate it signed, to prove CA checks.
// Header-only so that the online tests can include it as "engine/net/TestCertificates.h".

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/net/NetTypes.h"

namespace Mavowing::Testing {

class TestCertificates {
public:
    struct Pair {
        std::string certificate; // PEM chain file
        std::string key;         // PEM private key file
    };

    std::string folder;   // where everything lives
    std::string caFile;   // the trusted test CA
    Pair localhost;       // signed by the test CA for localhost and 127.0.0.1
    Pair misnamed;        // signed by the test CA for rooms.invalid only
    Pair stranger;        // signed by an unknown CA for localhost and 127.0.0.1
    std::string error;    // empty when everything was made

    bool Ok() const { return error.empty(); }

    // Made on first use, removed at process exit.
    static const TestCertificates& Shared() {
        static TestCertificates certificates;
        return certificates;
    }

    ~TestCertificates() {
        std::error_code ignored;
        if (!folder.empty() && Ok()) std::filesystem::remove_all(folder, ignored); // kept for a look when broken
    }

private:
    TestCertificates() {
        std::string base = std::filesystem::temp_directory_path().string() + "/mavowing-certs-XXXXXX";
        if (!mkdtemp(base.data())) {
            error = "no temporary folder";
            return;
        }
        folder = base;
        Write("ca.cnf", "[req]\ndistinguished_name = dn\nprompt = no\nx509_extensions = ca\n"
                        "[dn]\nCN = Mavowing Test CA\n"
                        "[ca]\nbasicConstraints = critical,CA:TRUE\nkeyUsage = critical,keyCertSign,cRLSign\n"
                        "subjectKeyIdentifier = hash\n");
        Write("stranger.cnf", "[req]\ndistinguished_name = dn\nprompt = no\nx509_extensions = ca\n"
                              "[dn]\nCN = Unknown Test CA\n"
                              "[ca]\nbasicConstraints = critical,CA:TRUE\nkeyUsage = critical,keyCertSign,cRLSign\n"
                              "subjectKeyIdentifier = hash\n");
        Write("leaf.cnf", "[req]\ndistinguished_name = dn\nprompt = no\n[dn]\nCN = Mavowing Test Server\n");
        const char* leafCommon = "basicConstraints = CA:FALSE\nkeyUsage = critical,digitalSignature\n"
                                 "extendedKeyUsage = serverAuth\nauthorityKeyIdentifier = keyid\n";
        Write("localhost.ext", std::string(leafCommon) + "subjectAltName = DNS:localhost,IP:127.0.0.1\n");
        Write("misnamed.ext", std::string(leafCommon) + "subjectAltName = DNS:rooms.invalid\n");

        const std::string key = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        if (!Run("openssl req -x509 -new -config ca.cnf" + key + " -keyout ca.key -out ca.crt -days 2") ||
            !Run("openssl req -x509 -new -config stranger.cnf" + key + " -keyout stranger-ca.key -out stranger-ca.crt -days 2") ||
            !Leaf("localhost", "ca", "localhost.ext") || !Leaf("misnamed", "ca", "misnamed.ext") ||
            !Leaf("stranger", "stranger-ca", "localhost.ext"))
            return;
        caFile = folder + "/ca.crt";
        localhost = {folder + "/localhost.crt", folder + "/localhost.key"};
        misnamed = {folder + "/misnamed.crt", folder + "/misnamed.key"};
        stranger = {folder + "/stranger.crt", folder + "/stranger.key"};
    }

    bool Leaf(const std::string& name, const std::string& ca, const std::string& extensions) {
        const std::string key = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        return Run("openssl req -new -config leaf.cnf" + key + " -keyout " + name + ".key -out " + name + ".csr") &&
               Run("openssl x509 -req -in " + name + ".csr -CA " + ca + ".crt -CAkey " + ca + ".key -CAcreateserial -CAserial " +
                   ca + ".srl -out " + name + ".crt -days 2 -extfile " + extensions);
    }

    void Write(const std::string& name, const std::string& text) {
        std::ofstream(folder + "/" + name) << text;
    }

    bool Run(const std::string& command) {
        std::string line = "cd '" + folder + "' && " + command + " >>openssl.log 2>&1";
        if (std::system(line.c_str()) == 0) return true;
        error = "openssl failed: " + command + " (see " + folder + "/openssl.log)";
        return false;
    }
};

// The process's certificates, failing the current test when they could not be made.
inline const TestCertificates& Certs() {
    const TestCertificates& certs = TestCertificates::Shared();
    EXPECT_TRUE(certs.Ok()) << certs.error;
    return certs;
}

// Trust in the test CA, as a player's game trusts a self-hosted room service.
inline Mavowing::Engine::TlsTrust TestTrust() { return Mavowing::Engine::TlsTrust{Certs().caFile}; }

} // namespace Mavowing::Testing
