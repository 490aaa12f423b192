#!/usr/bin/env python3
"""Writes corpus.txt: about 10,000 realistic URLs as the client meets them, one per line.

Service pages with queries and fragments, Google sign-in links and the service's sign-in
hand-back, file downloads, mail and messaging links, "tpn-app" deep links and hosts with
international domain names. Deterministic (fixed seed), so the committed file can be remade:

    python3 bench/url/gen_corpus.py > bench/url/corpus.txt
"""
import random
import string
import urllib.parse

rng = random.Random(20240611)
TICKERS = ["BBCA", "BBRI", "TLKM", "ASII", "BMRI", "UNVR", "GOTO", "ANTM", "ADRO", "ICBP",
           "INDF", "PGAS", "MDKA", "BRIS", "ARTO", "EMTK", "MEDC", "PTBA", "SMGR", "KLBF"]
WORDS = ["saham", "dividen", "analisa", "teknikal", "fundamental", "laporan", "keuangan",
         "kuartal", "prospek", "bandarmologi", "breakout", "support", "resisten", "ipo",
         "rights-issue", "buyback", "diskusi", "watchlist", "portofolio", "berita"]
HOSTS = ["tirtapasarnusa.id", "www.tirtapasarnusa.id", "vip.tirtapasarnusa.id",
         "forum.tirtapasarnusa.id", "cdn.tirtapasarnusa.id", "api.tirtapasarnusa.id"]
IDN_HOSTS = ["bücher.example", "münchen.de", "例え.テスト", "пример.рф", "ελληνικά.gr",
             "café.fr", "straße.de", "日本語.jp", "xn--bcher-kva.example", "BÜCHER.Example",
             "ñandú.com.ar", "한국.kr", "中国.cn", "sübdomain.tirtapasarnusa.id"]


def token(n, alphabet=string.ascii_letters + string.digits + "-_"):
    return "".join(rng.choice(alphabet) for _ in range(n))


def slug():
    return "-".join(rng.choice(WORDS) for _ in range(rng.randint(2, 6)))


def query(pairs):
    return urllib.parse.urlencode(pairs)


def service_page():
    host = rng.choice(HOSTS[:4])
    kind = rng.randrange(6)
    if kind == 0:
        path = "/forum/thread/%d-%s" % (rng.randint(1, 999999), slug())
        q = {"page": rng.randint(1, 40)}
        if rng.random() < 0.5:
            q["sort"] = rng.choice(["new", "top", "hot"])
        frag = "#post-%d" % rng.randint(1, 99999) if rng.random() < 0.4 else ""
        return "https://%s%s?%s%s" % (host, path, query(q), frag)
    if kind == 1:
        t = rng.choice(TICKERS)
        return "https://%s/saham/%s?tab=%s&range=%s" % (
            host, t, rng.choice(["chart", "berita", "diskusi", "keuangan"]),
            rng.choice(["1D", "1W", "1M", "3M", "1Y", "5Y"]))
    if kind == 2:
        q = {"q": " ".join(rng.choice(WORDS + TICKERS) for _ in range(rng.randint(1, 4))),
             "utm_source": rng.choice(["app", "newsletter", "twitter", "wa"]),
             "utm_medium": "desktop", "utm_campaign": slug()}
        return "https://%s/cari?%s" % (host, query(q))
    if kind == 3:
        return "https://%s/%s" % (host, rng.choice(
            ["login?app=1", "login?e=app_login", "app-pricing.json", "desktop/latest.json",
             "member/profil", "member/langganan?paket=%s" % rng.choice(["bulanan", "tahunan"]),
             "__tpn_app_update__", "__tpn_app_update__?later=1", "__tpn_app_open_download__",
             "__tpn_app_open_download__?dir=1", "__tpn_app_whats_new_ok__"]))
    if kind == 4:
        return "https://%s/u/%s/watchlist/%s/../portofolio/./ringkasan" % (
            host, token(rng.randint(4, 12), string.ascii_lowercase + string.digits),
            rng.choice(TICKERS).lower())
    return "HTTPS://%s:443/artikel/%d/%s.html" % (host.upper(), rng.randint(2015, 2025), slug())


def sign_in():
    kind = rng.randrange(3)
    if kind == 0:
        q = [("client_id", "%d-%s.apps.googleusercontent.com" % (rng.randint(10**11, 10**12),
                                                                  token(32, string.ascii_lowercase + string.digits))),
             ("redirect_uri", "https://vip.tirtapasarnusa.id/auth/google/callback"),
             ("response_type", "code"), ("scope", "openid email profile"),
             ("state", token(43)), ("code_challenge", token(43)), ("code_challenge_method", "S256"),
             ("prompt", "select_account")]
        return "https://accounts.google.com/o/oauth2/v2/auth?" + query(q)
    if kind == 1:
        return "https://vip.tirtapasarnusa.id/auth/google?app=1&code_challenge=%s" % token(43)
    return "https://vip.tirtapasarnusa.id/auth/app?code=%s&verifier=%s" % (token(32), token(64))


def download():
    name = "%s-%s-%d" % (rng.choice(TICKERS), slug(), rng.randint(2019, 2025))
    ext = rng.choice(["pdf", "xlsx", "csv", "zip", "png"])
    if rng.random() < 0.3:
        name = name.replace("-", " ")
    host = rng.choice(["cdn.tirtapasarnusa.id", "files.tirtapasarnusa.id:8443",
                       "storage.googleapis.com", "203.0.113.%d" % rng.randint(1, 254),
                       "[2001:db8::%x]" % rng.randint(1, 0xffff)])
    scheme = "http" if rng.random() < 0.1 else "https"
    url = "%s://%s/laporan/%d/Q%d/%s.%s" % (scheme, host, rng.randint(2019, 2025),
                                            rng.randint(1, 4), name, ext)
    if rng.random() < 0.5:
        url += "?token=%s&expires=%d" % (token(24), rng.randint(1700000000, 1800000000))
    return url


def mail_or_message():
    kind = rng.randrange(4)
    if kind == 0:
        return "mailto:%s@tirtapasarnusa.id?subject=%s&body=%s" % (
            rng.choice(["cs", "admin", "redaksi", "billing"]),
            urllib.parse.quote("Pertanyaan tentang %s" % rng.choice(TICKERS)),
            urllib.parse.quote("Halo, saya ingin bertanya soal %s." % slug()))
    if kind == 1:
        return "https://wa.me/62%d?text=%s" % (rng.randint(8110000000, 8999999999),
                                               urllib.parse.quote("Cek diskusi %s" % rng.choice(TICKERS)))
    if kind == 2:
        return "whatsapp://send?text=%s" % urllib.parse.quote(slug())
    return "tel:+62-21-%d" % rng.randint(1000000, 9999999)


def deep_link():
    kind = rng.randrange(3)
    if kind == 0:
        return "tpn-app://auth?code=%s&state=%s" % (token(32), token(16))
    if kind == 1:
        return "tpn-app://open?path=%s" % urllib.parse.quote("/forum/thread/%d" % rng.randint(1, 99999), safe="")
    return "tpn-app:auth?code=%s" % token(32)


def idn():
    host = rng.choice(IDN_HOSTS)
    return "https://%s/%s?q=%s" % (host, rng.choice(["", "pfad/seite", "путь", "パス/ページ", "saham"]),
                                   rng.choice(["x", "ü", "1", "%E2%82%AC"]))


GENERATORS = [(service_page, 45), (sign_in, 10), (download, 15), (mail_or_message, 10),
              (deep_link, 10), (idn, 10)]


def main():
    pool = [g for g, w in GENERATORS for _ in range(w)]
    for _ in range(10000):
        print(rng.choice(pool)())


if __name__ == "__main__":
    main()
