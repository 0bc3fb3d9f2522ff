/* A wide-area link for the benchmark on one machine: a plain TCP relay from LISTEN_ADDR:port to
 * TARGET_ADDR:port for every port given, which holds every chunk it reads for a set one-way
 * delay in each direction, in order, and can cap the rate of each direction. TLS and FTP pass
 * through untouched: an FTP server's passive ports are relayed like any other (give their
 * range), and a client that asks with EPSV, or ignores the address in a PASV reply as curl
 * does, reaches them through the relay.
 *
 *   relay --listen ADDR --target ADDR --ports LIST [--delay-ms MS] [--rate-mbit MBIT]
 *         [--buffer BYTES] [--cut-after BYTES] [--stats FILE]
 *
 * LIST: ports and ranges, e.g. 8443,2121,40000-40019. The link of each direction is shared by
 * all connections, as one line would be: a chunk takes its length / rate on the line after the
 * chunks before it (of any connection), then the delay. The relay opens the way to the server
 * one round trip after it accepts a client and reads the client one round trip after the
 * accept, as a TCP handshake over the link would. Each connection holds at most --buffer
 * bytes per direction read but not yet written (default: the round trip's bandwidth-delay
 * product plus 256 KiB at a capped rate, 8 MiB uncapped); then it stops reading, so TCP's own
 * back-pressure reaches the sender.
 *
 * --cut-after N: the first connection to carry N bytes downstream is ended (FIN) after exactly
 * those bytes, every other connection is reset and the relay stops listening: the link is
 * down for the rest of the relay's life, as when a line breaks during a download.
 *
 * The counters (bytes written each way, connections, largest amount held, cut) go to the
 * stats file, one line of "name value" pairs, on SIGUSR1 and at the end (SIGTERM, SIGINT).
 */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

enum { kUp = 0, kDown = 1 };  /* directions; also the side whose socket is read: client, server */
enum { kData, kEof, kReset }; /* chunk kinds */
enum { kEpListen, kEpConn, kEpTimer, kEpSignal };
enum { kEvOpen, kEvConnect, kEvRelease }; /* timer events */

#define READ_MAX (128 * 1024)
#define MAX_LISTEN 1024

typedef struct Chunk {
    struct Chunk* next;
    int64_t release;
    uint32_t len, off;
    int kind;
    char data[];
} Chunk;

struct Conn;

typedef struct {
    int kind;
    struct Conn* conn;
    int side;
    int fd;
    int port;
} Ep;

typedef struct {
    Chunk *head, *tail;
    size_t held;       /* bytes read but not yet written */
    bool src_eof;      /* nothing more to read from the source */
    bool dst_blocked;  /* waiting for the destination to take more */
    bool done;         /* the end was passed on */
    uint64_t carried;  /* bytes read from the source */
} Dir;

typedef struct Conn {
    Ep ep[2]; /* client, server */
    uint32_t mask[2];
    bool registered[2];
    Dir dir[2];
    bool client_open; /* the client's handshake is over: read it */
    bool connecting, connected;
    bool dead;
    bool cut;
    int refs; /* timer events that name it */
} Conn;

typedef struct {
    int64_t at;
    Conn* conn;
    int kind;
} Event;

static int g_epoll, g_timer;
static int64_t g_delay;      /* ns, one way */
static double g_rate;        /* bytes per ns, 0: uncapped */
static size_t g_buffer;
static uint64_t g_cut_after; /* 0: never */
static bool g_link_down;
static struct sockaddr_in g_target;
static const char* g_stats;
static int64_t g_line_free[2];
static uint64_t g_written[2], g_conns, g_held, g_peak_held;
static Ep* g_listeners[MAX_LISTEN];
static int g_nlisteners;
static Event* g_heap;
static size_t g_nheap, g_capheap;
static int64_t g_armed = -1;
static Conn** g_conns_live;
static Conn** g_dead; /* freed after the batch of events that may still name them */
static size_t g_ndead, g_capdead;
static size_t g_nlive, g_caplive;

static int64_t Now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

static void Die(const char* what) {
    perror(what);
    exit(2);
}

static void* Alloc(size_t n) {
    void* p = malloc(n);
    if (p == NULL) Die("malloc");
    return p;
}

/* ---- the timer queue: a binary heap of events ---------------------------------------------- */

static void Push(int64_t at, Conn* c, int kind) {
    if (g_nheap == g_capheap) {
        g_capheap = g_capheap ? g_capheap * 2 : 1024;
        g_heap = realloc(g_heap, g_capheap * sizeof *g_heap);
        if (g_heap == NULL) Die("realloc");
    }
    size_t i = g_nheap++;
    while (i > 0 && g_heap[(i - 1) / 2].at > at) {
        g_heap[i] = g_heap[(i - 1) / 2];
        i = (i - 1) / 2;
    }
    g_heap[i] = (Event){at, c, kind};
    c->refs++;
}

static Event Pop(void) {
    Event top = g_heap[0];
    Event last = g_heap[--g_nheap];
    size_t i = 0;
    for (;;) {
        size_t l = 2 * i + 1, m = i;
        if (l >= g_nheap) break;
        m = (l + 1 < g_nheap && g_heap[l + 1].at < g_heap[l].at) ? l + 1 : l;
        if (g_heap[m].at >= last.at) break;
        g_heap[i] = g_heap[m];
        i = m;
    }
    if (g_nheap > 0) g_heap[i] = last;
    return top;
}

static void Arm(void) {
    int64_t at = g_nheap ? g_heap[0].at : 0;
    if (at == g_armed) return;
    struct itimerspec t = {0};
    if (g_nheap) {
        t.it_value.tv_sec = at / 1000000000;
        t.it_value.tv_nsec = at % 1000000000;
        if (at == 0) t.it_value.tv_nsec = 1;
    }
    if (timerfd_settime(g_timer, TFD_TIMER_ABSTIME, &t, NULL) != 0) Die("timerfd_settime");
    g_armed = at;
}

/* ---- connections --------------------------------------------------------------------------- */

static void SetMask(Conn* c, int side) {
    if (c->dead || c->ep[side].fd < 0) return;
    uint32_t m = 0;
    Dir* in = &c->dir[side];
    Dir* out = &c->dir[1 - side];
    bool readable = side == kUp ? c->client_open : c->connected;
    if (readable && !in->src_eof && in->held < g_buffer) m |= EPOLLIN;
    if (side == kDown && c->connecting) m |= EPOLLOUT;
    if (out->dst_blocked) m |= EPOLLOUT;
    /* A socket with nothing left to wait for leaves the set: a hung-up socket would otherwise
     * be reported again and again. */
    if (m == 0 && in->src_eof) {
        if (c->registered[side]) epoll_ctl(g_epoll, EPOLL_CTL_DEL, c->ep[side].fd, NULL);
        c->registered[side] = false;
        c->mask[side] = 0;
        return;
    }
    if (c->registered[side] && m == c->mask[side]) return;
    struct epoll_event ev = {.events = m, .data.ptr = &c->ep[side]};
    if (epoll_ctl(g_epoll, c->registered[side] ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, c->ep[side].fd,
                  &ev) != 0)
        Die("epoll_ctl");
    c->registered[side] = true;
    c->mask[side] = m;
}

static void FreeChunks(Dir* d) {
    while (d->head) {
        Chunk* k = d->head;
        d->head = k->next;
        g_held -= k->len - k->off;
        free(k);
    }
    d->tail = NULL;
    d->held = 0;
}

static void Release(Conn* c) {
    if (!c->dead || c->refs != 0) return;
    if (g_ndead == g_capdead) {
        g_capdead = g_capdead ? g_capdead * 2 : 64;
        g_dead = realloc(g_dead, g_capdead * sizeof *g_dead);
        if (g_dead == NULL) Die("realloc");
    }
    g_dead[g_ndead++] = c;
}

static void CloseFd(Conn* c, int side, bool reset) {
    int fd = c->ep[side].fd;
    if (fd < 0) return;
    if (reset) {
        struct linger l = {1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    }
    close(fd); /* also leaves the epoll set */
    c->ep[side].fd = -1;
    c->registered[side] = false;
}

static void Destroy(Conn* c, bool reset) {
    if (c->dead) return;
    CloseFd(c, 0, reset);
    CloseFd(c, 1, reset);
    FreeChunks(&c->dir[0]);
    FreeChunks(&c->dir[1]);
    c->dead = true;
    for (size_t i = 0; i < g_nlive; i++) {
        if (g_conns_live[i] == c) {
            g_conns_live[i] = g_conns_live[--g_nlive];
            break;
        }
    }
    Release(c);
}

static void Flush(Conn* c, int dir, int64_t now);

/* A chunk with room for READ_MAX bytes, to read into. */
static Chunk* NewChunk(void) {
    return Alloc(sizeof(Chunk) + READ_MAX);
}

/* Queues k (len bytes read into it, or an end) to be written after the line and the delay. */
static void Enqueue(Conn* c, int dir, Chunk* k, size_t len, int kind, int64_t now) {
    if (len < READ_MAX / 2) { /* a short read keeps no more than it holds */
        Chunk* small = realloc(k, sizeof *k + len);
        if (small != NULL) k = small;
    }
    k->len = (uint32_t)len;
    k->off = 0;
    k->kind = kind;
    k->next = NULL;
    int64_t start = now;
    if (g_rate > 0) {
        if (g_line_free[dir] > start) start = g_line_free[dir];
        start += (int64_t)((double)len / g_rate);
        g_line_free[dir] = start;
    }
    k->release = start + g_delay;
    Dir* d = &c->dir[dir];
    if (d->tail)
        d->tail->next = k;
    else
        d->head = k;
    d->tail = k;
    d->held += len;
    g_held += len;
    if (g_held > g_peak_held) g_peak_held = g_held;
    Push(k->release, c, kEvRelease);
}

static void Cut(Conn* cut) {
    g_link_down = true;
    for (int i = 0; i < g_nlisteners; i++) {
        close(g_listeners[i]->fd);
        g_listeners[i]->fd = -1;
    }
    for (size_t i = g_nlive; i-- > 0;) {
        if (g_conns_live[i] != cut) Destroy(g_conns_live[i], true);
    }
}

static void ReadSide(Conn* c, int side, int64_t now) {
    Dir* d = &c->dir[side];
    if (c->cut) { /* after the break: what the client still sends is lost; its end ends all */
        static char lost[READ_MAX];
        ssize_t n = recv(c->ep[side].fd, lost, sizeof lost, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) Destroy(c, false);
        return;
    }
    size_t want = READ_MAX;
    if (side == kDown && g_cut_after && !g_link_down && d->carried + want > g_cut_after)
        want = (size_t)(g_cut_after - d->carried);
    Chunk* k = NewChunk();
    ssize_t n = recv(c->ep[side].fd, k->data, want, 0);
    if (n < 0) {
        if (errno == EAGAIN || errno == EINTR) {
            free(k);
            return;
        }
        d->src_eof = true;
        Enqueue(c, side, k, 0, kReset, now);
    } else if (n == 0) {
        d->src_eof = true;
        Enqueue(c, side, k, 0, kEof, now);
    } else {
        d->carried += (uint64_t)n;
        Enqueue(c, side, k, (size_t)n, kData, now);
        if (side == kDown && g_cut_after && !g_link_down && d->carried >= g_cut_after) {
            /* The line breaks here: the client gets these bytes and then the end. */
            c->cut = true;
            d->src_eof = true;
            Enqueue(c, side, NewChunk(), 0, kEof, now);
            CloseFd(c, kDown, true);
            Cut(c);
            SetMask(c, kUp);
        }
    }
    SetMask(c, side);
}

static void Flush(Conn* c, int dir, int64_t now) {
    Dir* d = &c->dir[dir];
    int dst = dir == kUp ? c->ep[1].fd : c->ep[0].fd;
    if (d->dst_blocked) return; /* EPOLLOUT flushes */
    while (!c->dead && d->head && d->head->release <= now) {
        Chunk* k = d->head;
        if (k->kind == kData) {
            if (dir == kUp && c->cut) { /* the server is gone after the break */
                d->head = k->next;
                if (!d->head) d->tail = NULL;
                d->held -= k->len - k->off;
                g_held -= k->len - k->off;
                free(k);
                continue;
            }
            if (dir == kUp && !c->connected) break; /* the connect's end flushes */
            ssize_t n = send(dst, k->data + k->off, k->len - k->off, MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EAGAIN || errno == EINTR) {
                    d->dst_blocked = true;
                    SetMask(c, 1 - dir);
                    return;
                }
                Destroy(c, true);
                return;
            }
            k->off += (uint32_t)n;
            d->held -= (size_t)n;
            g_held -= (size_t)n;
            g_written[dir] += (uint64_t)n;
            if (k->off < k->len) {
                d->dst_blocked = true;
                SetMask(c, 1 - dir);
                return;
            }
        } else if (k->kind == kEof) {
            if (dst >= 0 && !(dir == kUp && c->cut)) shutdown(dst, SHUT_WR);
            d->done = true;
        } else {
            Destroy(c, true);
            return;
        }
        d->head = k->next;
        if (!d->head) d->tail = NULL;
        free(k);
    }
    if (c->dead) return;
    SetMask(c, dir); /* reading may go on now that less is held */
    SetMask(c, 1 - dir);
    if (c->dir[0].done && c->dir[1].done) Destroy(c, false);
}

static void StartConnect(Conn* c) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) Die("socket");
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    struct sockaddr_in to = g_target;
    to.sin_port = htons((uint16_t)c->ep[1].port);
    c->ep[1].fd = fd;
    if (connect(fd, (struct sockaddr*)&to, sizeof to) == 0) {
        c->connected = true;
    } else if (errno == EINPROGRESS) {
        c->connecting = true;
    } else {
        Destroy(c, true);
        return;
    }
    SetMask(c, kDown);
    if (c->connected) Flush(c, kUp, Now());
}

static void Accept(Ep* l, int64_t now) {
    for (;;) {
        int fd = accept4(l->fd, NULL, NULL, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EAGAIN || errno == EINTR || errno == ECONNABORTED) return;
            Die("accept4");
        }
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        Conn* c = calloc(1, sizeof *c);
        if (c == NULL) Die("calloc");
        for (int s = 0; s < 2; s++) c->ep[s] = (Ep){kEpConn, c, s, -1, l->port};
        c->ep[0].fd = fd;
        g_conns++;
        if (g_nlive == g_caplive) {
            g_caplive = g_caplive ? g_caplive * 2 : 64;
            g_conns_live = realloc(g_conns_live, g_caplive * sizeof *g_conns_live);
            if (g_conns_live == NULL) Die("realloc");
        }
        g_conns_live[g_nlive++] = c;
        /* The client's SYN and the answer cross the line before it may send (one round trip);
         * the server takes the connection when the client's ACK reaches it (half a trip on). */
        Push(now + 2 * g_delay, c, kEvOpen);
        Push(now + 3 * g_delay, c, kEvConnect);
        SetMask(c, kUp);
    }
}

static void OnConn(Ep* ep, uint32_t events, int64_t now) {
    Conn* c = ep->conn;
    int side = ep->side;
    if (side == kDown && c->connecting && (events & (EPOLLOUT | EPOLLERR | EPOLLHUP))) {
        int err = 0;
        socklen_t len = sizeof err;
        getsockopt(ep->fd, SOL_SOCKET, SO_ERROR, &err, &len);
        c->connecting = false;
        if (err != 0) {
            Destroy(c, true);
            return;
        }
        c->connected = true;
        SetMask(c, kDown);
        Flush(c, kUp, now);
        return;
    }
    if ((events & EPOLLERR) && !(events & EPOLLIN)) {
        Destroy(c, true);
        return;
    }
    if (events & (EPOLLIN | EPOLLHUP)) {
        if (c->mask[side] & EPOLLIN) {
            ReadSide(c, side, now);
        } else if ((events & EPOLLHUP) && !(events & EPOLLOUT)) {
            /* Hung up while not read: nothing more comes; what is still to be written fails
             * on its own. */
            if (c->registered[side]) {
                epoll_ctl(g_epoll, EPOLL_CTL_DEL, ep->fd, NULL);
                c->registered[side] = false;
            }
        }
    }
    if (!c->dead && (events & EPOLLOUT) && c->dir[1 - side].dst_blocked) {
        c->dir[1 - side].dst_blocked = false;
        Flush(c, 1 - side, now);
    }
}

static void OnTimer(int64_t now) {
    uint64_t ticks;
    if (read(g_timer, &ticks, sizeof ticks) < 0 && errno != EAGAIN) Die("read timerfd");
    g_armed = -1;
    while (g_nheap && g_heap[0].at <= now) {
        Event e = Pop();
        Conn* c = e.conn;
        c->refs--;
        if (c->dead) {
            Release(c);
            continue;
        }
        if (e.kind == kEvOpen) {
            c->client_open = true;
            SetMask(c, kUp);
        } else if (e.kind == kEvConnect) {
            if (!c->cut) StartConnect(c);
        } else {
            /* Every chunk of this connection due now goes, in order. */
            Flush(c, kUp, now);
            if (!c->dead) Flush(c, kDown, now);
        }
    }
}

static void WriteStats(void) {
    if (g_stats == NULL) return;
    char tmp[4096];
    snprintf(tmp, sizeof tmp, "%s.tmp", g_stats);
    FILE* f = fopen(tmp, "w");
    if (f == NULL) return;
    fprintf(f, "up %llu down %llu connections %llu peak_held %llu cut %d\n",
            (unsigned long long)g_written[kUp], (unsigned long long)g_written[kDown],
            (unsigned long long)g_conns, (unsigned long long)g_peak_held, g_link_down ? 1 : 0);
    fclose(f);
    rename(tmp, g_stats);
}

static void AddPort(int port, const struct sockaddr_in* listen_addr) {
    if (g_nlisteners == MAX_LISTEN) {
        fprintf(stderr, "relay: too many ports\n");
        exit(2);
    }
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) Die("socket");
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    struct sockaddr_in a = *listen_addr;
    a.sin_port = htons((uint16_t)port);
    if (bind(fd, (struct sockaddr*)&a, sizeof a) != 0 || listen(fd, 1024) != 0) {
        fprintf(stderr, "relay: port %d: %s\n", port, strerror(errno));
        exit(2);
    }
    Ep* ep = Alloc(sizeof *ep);
    *ep = (Ep){kEpListen, NULL, 0, fd, port};
    struct epoll_event ev = {.events = EPOLLIN, .data.ptr = ep};
    if (epoll_ctl(g_epoll, EPOLL_CTL_ADD, fd, &ev) != 0) Die("epoll_ctl");
    g_listeners[g_nlisteners++] = ep;
}

static void Usage(void) {
    fprintf(stderr, "usage: relay --listen ADDR --target ADDR --ports LIST [--delay-ms MS] "
                    "[--rate-mbit MBIT] [--buffer BYTES] [--cut-after BYTES] [--stats FILE]\n");
    exit(2);
}

static void Address(const char* text, struct sockaddr_in* a) {
    memset(a, 0, sizeof *a);
    a->sin_family = AF_INET;
    if (inet_pton(AF_INET, text, &a->sin_addr) != 1) {
        fprintf(stderr, "relay: not an IPv4 address: %s\n", text);
        exit(2);
    }
}

int main(int argc, char** argv) {
    const char *listen_text = NULL, *target_text = NULL, *ports = NULL;
    double delay_ms = 0, rate_mbit = 0;
    long long buffer = 0;
    for (int i = 1; i < argc; i++) {
        const char* o = argv[i];
        if (i + 1 >= argc) Usage();
        const char* v = argv[++i];
        if (!strcmp(o, "--listen")) listen_text = v;
        else if (!strcmp(o, "--target")) target_text = v;
        else if (!strcmp(o, "--ports")) ports = v;
        else if (!strcmp(o, "--delay-ms")) delay_ms = atof(v);
        else if (!strcmp(o, "--rate-mbit")) rate_mbit = atof(v);
        else if (!strcmp(o, "--buffer")) buffer = atoll(v);
        else if (!strcmp(o, "--cut-after")) g_cut_after = strtoull(v, NULL, 10);
        else if (!strcmp(o, "--stats")) g_stats = v;
        else Usage();
    }
    if (!listen_text || !target_text || !ports || delay_ms < 0 || rate_mbit < 0) Usage();
    /* Chunks come and go by the thousand: keep freed memory for the next ones rather than
     * handing it back and faulting fresh zeroed pages in again. */
    mallopt(M_MMAP_THRESHOLD, 4 * READ_MAX);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    struct sockaddr_in listen_addr;
    Address(listen_text, &listen_addr);
    Address(target_text, &g_target);
    g_delay = (int64_t)(delay_ms * 1e6);
    g_rate = rate_mbit * 1e6 / 8 / 1e9;
    if (buffer > 0)
        g_buffer = (size_t)buffer;
    else if (g_rate > 0)
        g_buffer = (size_t)(g_rate * 2 * (double)g_delay) + 256 * 1024;
    else
        g_buffer = 8 << 20;

    g_epoll = epoll_create1(EPOLL_CLOEXEC);
    g_timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (g_epoll < 0 || g_timer < 0) Die("epoll/timerfd");
    Ep timer_ep = {kEpTimer, NULL, 0, g_timer, 0};
    struct epoll_event ev = {.events = EPOLLIN, .data.ptr = &timer_ep};
    if (epoll_ctl(g_epoll, EPOLL_CTL_ADD, g_timer, &ev) != 0) Die("epoll_ctl");
    sigset_t sigs;
    sigemptyset(&sigs);
    sigaddset(&sigs, SIGUSR1);
    sigaddset(&sigs, SIGTERM);
    sigaddset(&sigs, SIGINT);
    sigprocmask(SIG_BLOCK, &sigs, NULL);
    signal(SIGPIPE, SIG_IGN);
    int sfd = signalfd(-1, &sigs, SFD_NONBLOCK | SFD_CLOEXEC);
    if (sfd < 0) Die("signalfd");
    Ep signal_ep = {kEpSignal, NULL, 0, sfd, 0};
    ev.data.ptr = &signal_ep;
    if (epoll_ctl(g_epoll, EPOLL_CTL_ADD, sfd, &ev) != 0) Die("epoll_ctl");

    char* list = strdup(ports);
    for (char* tok = strtok(list, ","); tok; tok = strtok(NULL, ",")) {
        int lo, hi;
        if (sscanf(tok, "%d-%d", &lo, &hi) != 2) hi = lo = atoi(tok);
        if (lo <= 0 || hi > 65535 || lo > hi) Usage();
        for (int p = lo; p <= hi; p++) AddPort(p, &listen_addr);
    }
    free(list);
    WriteStats();

    struct epoll_event events[64];
    for (;;) {
        Arm();
        int n = epoll_wait(g_epoll, events, 64, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            Die("epoll_wait");
        }
        int64_t now = Now();
        for (int i = 0; i < n; i++) {
            Ep* ep = events[i].data.ptr;
            if (ep->kind == kEpTimer) {
                OnTimer(now);
            } else if (ep->kind == kEpSignal) {
                struct signalfd_siginfo si;
                while (read(sfd, &si, sizeof si) == sizeof si) {
                    WriteStats();
                    if (si.ssi_signo != SIGUSR1) return 0;
                }
            } else if (ep->kind == kEpListen) {
                if (ep->fd >= 0) Accept(ep, now);
            } else if (!ep->conn->dead) {
                OnConn(ep, events[i].events, now);
            }
        }
        for (size_t i = 0; i < g_ndead; i++) free(g_dead[i]);
        g_ndead = 0;
    }
}
