#pragma once
#include <QByteArray>
#include <QList>
#include <QString>

// The test mail servers (tests/servers/start.sh): Dovecot for POP3 and Postfix for
// SMTP on free loopback ports, with a throwaway CA. A test registered with
// torvel_add_test(... SERVERS) runs while they are up; it reads their addresses and
// accounts from the env file named by TORVEL_TEST_SERVERS_ENV.
//
//   if (!TestServers::Load()) QSKIP("no test mail servers");
//   TestServers::UseCa();
//   transport.ServerHost = TestServers::Pop3Server();
//   transport.AccountName = TestServers::User(1);
//   transport.AccountPassword = TestServers::Password(1);
//
// Facts the tests may rely on:
// - POP3 listens on POP3_HOST = 127.0.0.2 (not 127.0.0.1: Dovecot would take a
//   connection from 127.0.0.1 to 127.0.0.1 for a secure one and accept a password
//   without TLS). On POP3_PORT it offers STARTTLS and refuses USER/PASS and AUTH
//   before it; POP3S_PORT is implicit TLS. SMTP listens on SMTP_HOST = 127.0.0.1:
//   SMTP_PORT requires STARTTLS before MAIL and AUTH before any recipient;
//   SMTPS_PORT is implicit TLS, AUTH required likewise. The certificate names
//   localhost, 127.0.0.1 and 127.0.0.2 and is signed by CA_FILE.
// - Token log-on (see OAuthKey below): POP3 and SMTP_PORT offer OAUTHBEARER and
//   XOAUTH2 (a client that takes the first picks OAUTHBEARER), SMTPS_PORT offers
//   XOAUTH2 only, so both mechanisms meet a real server.
// - Accounts: User(n) is the plain login name ("user1".."user3"), for POP3 and
//   SMTP AUTH alike (the full address is accepted too); Address(n) is
//   "userN@torvel.test". Passwords are new on every start.
// - Mail to Address(n) lands in Maildir(n)/new within a second or so; mail to any
//   other address of the domain is refused at RCPT (550), and mail to any other
//   domain too (554): nothing ever leaves the machine.
// - POP3 UIDLs are Dovecot's "%08Xv%08Xu" (UIDVALIDITY then UID): stable across
//   sessions, never reused after ClearMailbox. Dovecot adds no X-UIDL header.
namespace torvel::test {

class TestServers {
 public:
  // Reads the env file; false when there is none (servers not started).
  static bool Load();
  // A value of the env file ("POP3_PORT", "CA_FILE", ...); empty when unknown.
  static QString Get(const char* key);

  // Server texts in the transport's forms.
  static QString Pop3Server();   // "127.0.0.2:PORT"          (STARTTLS)
  static QString Pop3sServer();  // "pop3s://127.0.0.2:PORT"  (implicit TLS)
  static QString SmtpServer();   // "127.0.0.1:PORT"          (STARTTLS)
  static QString SmtpsServer();  // "smtps://127.0.0.1:PORT"  (implicit TLS)

  static QString User(int n);      // n = 1..3
  static QString Password(int n);
  static QString Address(int n);   // "userN@" + MAIL_DOMAIN
  static QString Maildir(int n);   // MAILDIR_USERn

  // OAuth2: Dovecot (and so Postfix) also takes a bearer token (SASL XOAUTH2 and
  // OAUTHBEARER) in place of the password: a JWT signed HS256 with OAuthKey(), not
  // expired, "iss" OAuthIssuer(), "aud" holding OAuthAudience(), and the user's
  // address Address(n) as its "email" claim. With it the log-on name may be User(n)
  // or Address(n). common/TestAuthServer.h issues such tokens.
  static QByteArray OAuthKey();     // the key itself (OAUTH_KEY_FILE holds it in base64)
  static QString OAuthIssuer();     // OAUTH_ISSUER
  static QString OAuthAudience();   // OAUTH_AUDIENCE

  // Makes the transport trust the throwaway CA (sets TORVEL_CA_FILE).
  static void UseCa();

  // Puts a message straight into the user's Maildir/new (written in tmp/ and
  // renamed, owned by MAIL_UID/MAIL_GID), as a delivery would. The bytes are
  // stored as given.
  static bool Deliver(int user, const QByteArray& rfc822);
  // Messages in new/ and cur/.
  static int MailboxCount(int user);
  // Their contents, oldest first.
  static QList<QByteArray> MailboxMessages(int user);
  // Removes every message; Dovecot's own files stay, so UIDs go on rising.
  static void ClearMailbox(int user);
  // Waits (running events) until the user has at least count messages.
  static bool WaitForMail(int user, int count, int seconds = 30);
  // Waits until the test Postfix has delivered (or bounced) everything it holds.
  static bool WaitForQueueEmpty(int seconds = 60);
};

}  // namespace torvel::test
