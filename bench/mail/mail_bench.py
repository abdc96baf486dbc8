#!/usr/bin/python3
"""Mail delivery benchmark: mailbench against a loopback sink, beside curl.

    bench/mail/mail_bench.py BUILD_BIN_DIR [--big-mb N] [--recipients N]

1. Peak memory: one message with a 1 MB and with a big (default 200 MB) attachment;
   the growth of the process's peak resident set between the two.
2. Speed: the big message sent by mailbench, and the same message (encoded by this
   script with Python's email package) sent by curl, to the same sink; the ratio.
3. Throughput: N recipients (default 200) with two connections, recipients per second.

The sink is a small SMTP server in this script that reads the data in large blocks, so
the client is what is measured. dnsmasq answers the MX queries. Times are whole-process
wall times; peak memory is the child's maximum resident set (getrusage).
"""
import argparse
import os
import socket
import socketserver
import subprocess
import sys
import tempfile
import threading
import time
from email.message import EmailMessage


class SinkHandler(socketserver.BaseRequestHandler):
    def handle(self):
        s = self.request
        s.sendall(b'220 sink\r\n')
        buf = b''
        in_data = False
        while True:
            chunk = s.recv(1 << 20)
            if not chunk:
                return
            if in_data:
                # Keep only the tail: the end of data is CR LF "." CR LF.
                buf = (buf + chunk)[-8:]
                if buf.endswith(b'\r\n.\r\n'):
                    in_data = False
                    buf = b''
                    s.sendall(b'250 ok\r\n')
                continue
            buf += chunk
            while b'\r\n' in buf:
                line, buf = buf.split(b'\r\n', 1)
                verb = line[:4].upper()
                if verb == b'DATA':
                    s.sendall(b'354 go\r\n')
                    in_data = True
                    buf = buf[-8:]
                    break
                if verb == b'QUIT':
                    s.sendall(b'221 bye\r\n')
                    return
                s.sendall(b'250 ok\r\n')


class Sink(socketserver.ThreadingMixIn, socketserver.TCPServer):
    allow_reuse_address = True
    daemon_threads = True


def free_port(kind=socket.SOCK_STREAM):
    with socket.socket(socket.AF_INET, kind) as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def run(cmd):
    """Runs cmd and returns its whole-process wall time in seconds."""
    start = time.monotonic()
    proc = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    wall = time.monotonic() - start
    if proc.returncode != 0:
        sys.exit('failed: %s\n%s%s' % (' '.join(cmd), proc.stdout.decode(), proc.stderr.decode()))
    return wall


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('bindir')
    ap.add_argument('--big-mb', type=int, default=200)
    ap.add_argument('--recipients', type=int, default=200)
    args = ap.parse_args()
    mailbench = os.path.join(args.bindir, 'mailbench')

    work = tempfile.mkdtemp(prefix='qvzip-mailbench-')
    dns_port = free_port(socket.SOCK_DGRAM)
    dns = subprocess.Popen(['dnsmasq', '--no-daemon', '--port=%d' % dns_port, '--listen-address=127.0.0.1',
                            '--bind-interfaces', '--no-resolv', '--no-hosts', '--conf-file=/dev/null',
                            '--pid-file=', '--user=', '--mx-host=bench.test,localhost,10'],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    sink = Sink(('127.0.0.1', free_port()), SinkHandler)
    threading.Thread(target=sink.serve_forever, daemon=True).start()
    smtp_port = sink.server_address[1]
    time.sleep(0.5)
    try:
        small = os.path.join(work, 'small.bin')
        big = os.path.join(work, 'big.bin')
        with open(small, 'wb') as f:
            f.write(os.urandom(1 << 20))
        with open(big, 'wb') as f:
            for _ in range(args.big_mb):
                f.write(os.urandom(1 << 20))
        common = [mailbench, '--dns', '127.0.0.1', '--dns-port', str(dns_port), '--smtp-port', str(smtp_port),
                  '--no-tls', '--from', 'bench@example.org', '--subject', 'bench']

        # Separate interpreters keep each peak figure to one child.
        def peak_of(attachment):
            code = ('import resource,subprocess,sys;'
                    'subprocess.run(sys.argv[1:],check=True,stdout=subprocess.DEVNULL);'
                    'print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)')
            out = subprocess.run([sys.executable, '-c', code] + common + ['--attach', attachment, 'a@bench.test'],
                                 check=True, stdout=subprocess.PIPE).stdout
            return int(out.split()[-1])

        peak_small = peak_of(small)
        peak_big = peak_of(big)
        print('peak RSS: 1 MB attachment %d KB, %d MB attachment %d KB, growth %.1f MB'
              % (peak_small, args.big_mb, peak_big, (peak_big - peak_small) / 1024))

        mail_wall = run(common + ['--attach', big, 'a@bench.test'])
        msg = EmailMessage()
        msg['From'] = 'bench@example.org'
        msg['To'] = 'a@bench.test'
        msg['Subject'] = 'bench'
        msg.set_content('')
        with open(big, 'rb') as f:
            msg.add_attachment(f.read(), maintype='application', subtype='octet-stream', filename='big.bin')
        eml = os.path.join(work, 'message.eml')
        with open(eml, 'wb') as f:
            f.write(msg.as_bytes(policy=msg.policy.clone(linesep='\r\n')))
        del msg
        curl_wall = run(['curl', '-sS', 'smtp://127.0.0.1:%d' % smtp_port, '--mail-from', 'bench@example.org',
                               '--mail-rcpt', 'a@bench.test', '-T', eml])
        print('send %d MB: mailbench %.2f s, curl %.2f s (same message, pre-encoded), ratio %.2f'
              % (args.big_mb, mail_wall, curl_wall, mail_wall / curl_wall))

        recipients = ['r%d@bench.test' % i for i in range(args.recipients)]
        many_wall = run(common + ['--connections', '2'] + recipients)
        print('%d recipients, 2 connections: %.2f s, %.0f recipients/s'
              % (args.recipients, many_wall, args.recipients / many_wall))
    finally:
        dns.terminate()
        sink.shutdown()
        subprocess.run(['rm', '-rf', work])


if __name__ == '__main__':
    main()
