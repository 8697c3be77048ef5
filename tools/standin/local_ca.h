#pragma once
// The stand-in's own certificate authority, made when the demo data is generated. Nothing on the
// machine trusts it; a launcher built for the demo adds its certificate as an extra CA bundle.

#include <string>

namespace lorvane::standin
{

struct ServerCredentials
{
    std::string ca_cert_pem;     // the CA's certificate, to be trusted by clients
    std::string server_cert_pem; // for localhost and 127.0.0.1, signed by the CA
    std::string server_key_pem;  // the server certificate's private key
};

// A new CA that may only vouch for loopback names (name constraints), and one server certificate
// signed by it. The CA's private key is dropped right after signing, so the CA can never sign
// anything else. Throws std::runtime_error when OpenSSL fails.
ServerCredentials make_loopback_credentials(int server_valid_days = 825);

} // namespace lorvane::standin
