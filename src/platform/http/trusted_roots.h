#pragma once
// The trusted roots of the HTTP client: the system's, plus an optional extra
// PEM file. Built once per process (per extra file) and shared by every
// connection, since reading the system bundle is the costly part of a
// connection set-up.
#include <openssl/x509.h>

#include <string>

namespace corvane::http {

// The shared store, or nullptr when it cannot be built (the extra file is
// missing or not PEM). The store lives until the process ends.
X509_STORE* trusted_roots(const std::string& extra_ca_file);

}  // namespace corvane::http
