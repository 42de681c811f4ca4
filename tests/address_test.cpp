/*
 * Table tests for baseURL, checked by exact output. A bare org name becomes an https host under
 * serviceDomain. A full address is cut down to scheme, host and port, dropping credentials, path,
 * query and fragment. Each refusal is checked by its exact message, which tells apart an empty
 * target, a bad org name, an address that does not parse, and a plain-http address that is not
 * allowed.
 */
#include "address.h"

#include <gtest/gtest.h>

TEST(baseURL, resolvesOrgsAndAddresses) {
  const std::string domain(serviceDomain);
  struct row {
    std::string target, want;
  };
  // ACME gives acme, and 32 letters are accepted while 33 are refused below, so an org name is
  // lower-cased and may be at most 32 characters long. A full address has its scheme lower-cased,
  // but its host keeps its case (Acme.Example).
  const row rows[] = {
      {"acme", "https://acme." + domain},
      {"ACME", "https://acme." + domain},
      {"a", "https://a." + domain},
      {std::string(32, 'a'), "https://" + std::string(32, 'a') + "." + domain},
      {"HTTPS://Acme.Example:8443/path?q=1#frag", "https://Acme.Example:8443"},
      {"https://user:pw@host.example/x", "https://host.example"},
      {"http://127.0.0.1", "http://127.0.0.1"},
      {"http://127.0.0.1:8080/cli", "http://127.0.0.1:8080"},
      {"http://localhost:9", "http://localhost:9"},
      {"https://[2001:db8::1]:443", "https://[2001:db8::1]:443"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.target);
    auto got = baseURL(r.target);
    // On a refusal the message is printed, so the failing row shows why it was refused.
    ASSERT_TRUE(got) << got.err().text;
    EXPECT_EQ(*got, r.want);
  }
}

TEST(baseURL, refusesWithTheRightMessage) {
  const std::string https = "the address must start with https://";
  struct row {
    std::string target, want;
  };
  const row rows[] = {
      {"", "give the name of your Tanrel org: tanrel login <Tanrel org>"},
      {std::string(33, 'a'), "\"" + std::string(33, 'a') + "\" is not the name of a Tanrel org"},
      {"acme-", "\"acme-\" is not the name of a Tanrel org"},
      {"Acme.Corp", "\"Acme.Corp\" is not the name of a Tanrel org"},
      {"acme_corp", "\"acme_corp\" is not the name of a Tanrel org"},
      {"ac\tme", "\"ac\\tme\" is not the name of a Tanrel org"},
      {"://acme", "\"://acme\" is not a valid address"},
      {"https://", "\"https://\" is not a valid address"},
      {"https:///path", "\"https:///path\" is not a valid address"},
      {"https://host:port", "\"https://host:port\" is not a valid address"},
      {"https://ho st", "\"https://ho st\" is not a valid address"},
      {"https://host\n", "\"https://host\\n\" is not a valid address"},
      {"http://LOCALHOST", https},
      {"http://[::1]:80", https},
      {"http://127.0.0.2", https},
      {"http://acme.example", https},
      {"ftp://127.0.0.1", https},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.target);
    auto got = baseURL(r.target);
    // On a wrong success the address that came back is printed.
    ASSERT_FALSE(got) << *got;
    EXPECT_EQ(got.err().text, r.want);
  }
}
