/*
 * A stand-in for the kernel's ALSA sequencer, preloaded into a host that
 * will not start without one (Qtractor) on machines without /dev/snd/seq.
 *
 * It replaces the libasound calls that talk to the sequencer device with a
 * sequencer that has no other clients: opening succeeds, clients, ports and
 * queues get numbers, subscriptions and timers are accepted, events sent are
 * dropped, none ever arrive (the poll descriptor is a pipe nobody writes to),
 * and every queue stays at tick zero. The host's MIDI side is then empty
 * while its audio side runs on JACK for real. The calls on the info records
 * (the _get_ and _set_ accessors) stay libasound's own.
 */
#define _GNU_SOURCE
#include <alsa/asoundlib.h>
#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

struct _snd_seq
{
    int client;
    int next_port;
    int pipe_fds[2];
    snd_seq_queue_tempo_t* tempo; /* the last tempo set, for every queue */
};

static pthread_mutex_t standin_lock = PTHREAD_MUTEX_INITIALIZER;
static int standin_next_client = 128; /* the kernel's first application client */
static int standin_next_queue = 0;

/* The host's children (a plug-in's helper processes) get the real libasound. */
__attribute__((constructor)) static void standin_leave_children_alone(void)
{
    unsetenv("LD_PRELOAD");
    fprintf(stderr, "alsa_seq_standin: the ALSA sequencer is a stand-in with no other clients\n");
}

int snd_seq_open(snd_seq_t** handle, const char* name, int streams, int mode)
{
    (void) name, (void) streams, (void) mode;
    snd_seq_t* seq = calloc(1, sizeof *seq);
    if (seq == NULL)
        return -ENOMEM;
    if (pipe(seq->pipe_fds) != 0 || snd_seq_queue_tempo_malloc(&seq->tempo) != 0)
    {
        free(seq);
        return -errno;
    }
    snd_seq_queue_tempo_set_ppq(seq->tempo, 96);
    snd_seq_queue_tempo_set_tempo(seq->tempo, 500000);
    pthread_mutex_lock(&standin_lock);
    seq->client = standin_next_client++;
    pthread_mutex_unlock(&standin_lock);
    *handle = seq;
    return 0;
}

int snd_seq_close(snd_seq_t* seq)
{
    if (seq == NULL)
        return -EINVAL;
    close(seq->pipe_fds[0]);
    close(seq->pipe_fds[1]);
    snd_seq_queue_tempo_free(seq->tempo);
    free(seq);
    return 0;
}

int snd_seq_client_id(snd_seq_t* seq)
{
    return seq->client;
}
int snd_seq_set_client_name(snd_seq_t* seq, const char* name)
{
    return (void) seq, (void) name, 0;
}

int snd_seq_create_simple_port(snd_seq_t* seq, const char* name, unsigned int caps, unsigned int type)
{
    (void) name, (void) caps, (void) type;
    pthread_mutex_lock(&standin_lock);
    int port = seq->next_port++;
    pthread_mutex_unlock(&standin_lock);
    return port;
}
int snd_seq_delete_simple_port(snd_seq_t* seq, int port)
{
    return (void) seq, (void) port, 0;
}

int snd_seq_get_port_info(snd_seq_t* seq, int port, snd_seq_port_info_t* info)
{
    memset(info, 0, snd_seq_port_info_sizeof());
    snd_seq_port_info_set_client(info, seq->client);
    snd_seq_port_info_set_port(info, port);
    return 0;
}
int snd_seq_set_port_info(snd_seq_t* seq, int port, snd_seq_port_info_t* info)
{
    return (void) seq, (void) port, (void) info, 0;
}

/* No other clients, ports or subscribers to list. */
int snd_seq_get_any_client_info(snd_seq_t* seq, int client, snd_seq_client_info_t* info)
{
    return (void) seq, (void) client, (void) info, -ENOENT;
}
int snd_seq_get_any_port_info(snd_seq_t* seq, int client, int port, snd_seq_port_info_t* info)
{
    return (void) seq, (void) client, (void) port, (void) info, -ENOENT;
}
int snd_seq_query_next_client(snd_seq_t* seq, snd_seq_client_info_t* info)
{
    return (void) seq, (void) info, -ENOENT;
}
int snd_seq_query_next_port(snd_seq_t* seq, snd_seq_port_info_t* info)
{
    return (void) seq, (void) info, -ENOENT;
}
int snd_seq_query_port_subscribers(snd_seq_t* seq, snd_seq_query_subscribe_t* subs)
{
    return (void) seq, (void) subs, -ENOENT;
}
int snd_seq_subscribe_port(snd_seq_t* seq, snd_seq_port_subscribe_t* sub)
{
    return (void) seq, (void) sub, 0;
}
int snd_seq_unsubscribe_port(snd_seq_t* seq, snd_seq_port_subscribe_t* sub)
{
    return (void) seq, (void) sub, 0;
}

int snd_seq_alloc_queue(snd_seq_t* seq)
{
    (void) seq;
    pthread_mutex_lock(&standin_lock);
    int queue = standin_next_queue++;
    pthread_mutex_unlock(&standin_lock);
    return queue;
}
int snd_seq_free_queue(snd_seq_t* seq, int queue)
{
    return (void) seq, (void) queue, 0;
}
int snd_seq_set_queue_timer(snd_seq_t* seq, int queue, snd_seq_queue_timer_t* timer)
{
    return (void) seq, (void) queue, (void) timer, 0;
}
int snd_seq_control_queue(snd_seq_t* seq, int queue, int type, int value, snd_seq_event_t* ev)
{
    return (void) seq, (void) queue, (void) type, (void) value, (void) ev, 0;
}
int snd_seq_get_queue_tempo(snd_seq_t* seq, int queue, snd_seq_queue_tempo_t* tempo)
{
    (void) queue;
    snd_seq_queue_tempo_copy(tempo, seq->tempo);
    return 0;
}
int snd_seq_set_queue_tempo(snd_seq_t* seq, int queue, snd_seq_queue_tempo_t* tempo)
{
    (void) queue;
    snd_seq_queue_tempo_copy(seq->tempo, tempo);
    return 0;
}
/* The queue's timer never runs: it stays at tick zero. */
int snd_seq_get_queue_status(snd_seq_t* seq, int queue, snd_seq_queue_status_t* status)
{
    (void) seq, (void) queue;
    memset(status, 0, snd_seq_queue_status_sizeof());
    return 0;
}

int snd_seq_poll_descriptors_count(snd_seq_t* seq, short events)
{
    return (void) seq, (void) events, 1;
}
int snd_seq_poll_descriptors(snd_seq_t* seq, struct pollfd* pfds, unsigned int space, short events)
{
    if (space < 1)
        return 0;
    pfds[0].fd = seq->pipe_fds[0];
    pfds[0].events = events & POLLIN;
    pfds[0].revents = 0;
    return 1;
}

/* Events sent go nowhere; none arrive. */
int snd_seq_event_output(snd_seq_t* seq, snd_seq_event_t* ev)
{
    return (void) seq, (void) ev, 0;
}
int snd_seq_event_output_direct(snd_seq_t* seq, snd_seq_event_t* ev)
{
    return (void) seq, (int) snd_seq_event_length(ev);
}
int snd_seq_drain_output(snd_seq_t* seq)
{
    return (void) seq, 0;
}
int snd_seq_drop_output(snd_seq_t* seq)
{
    return (void) seq, 0;
}
int snd_seq_drop_input(snd_seq_t* seq)
{
    return (void) seq, 0;
}
int snd_seq_remove_events(snd_seq_t* seq, snd_seq_remove_events_t* rmp)
{
    return (void) seq, (void) rmp, 0;
}
int snd_seq_event_input(snd_seq_t* seq, snd_seq_event_t** ev)
{
    (void) seq;
    *ev = NULL;
    return -EAGAIN;
}
int snd_seq_event_input_pending(snd_seq_t* seq, int fetch_sequencer)
{
    return (void) seq, (void) fetch_sequencer, 0;
}
