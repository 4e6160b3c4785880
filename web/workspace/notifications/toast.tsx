// Short notifications in the lower right corner that go away by themselves.
// Messages often carry backend text (ffmpeg output, service answers, paths):
// they are always put into the page as text, never as markup.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { CheckCircleIcon, CloseIcon, CrossCircleIcon, InfoIcon, WarningIcon } from '../icons';

export type ToastType = 'success' | 'error' | 'info' | 'warning';

export interface Toast {
  id: string;
  message: string;
  type: ToastType;
  /** Milliseconds until the toast removes itself; 0 or less keeps it until dismissed. */
  duration: number;
  dismissible: boolean;
}

/** How long each kind stays when the caller names no duration. */
export const DEFAULT_DURATIONS: Readonly<Record<ToastType, number>> = {
  success: 5000,
  error: 8000,
  info: 5000,
  warning: 6000,
};

type Shortcut = (message: string, duration?: number | null) => string;

export interface ToastApi {
  toasts: Toast[];
  showToast(message: string, type?: ToastType, duration?: number): string;
  dismissToast(id: string): void;
  success: Shortcut;
  error: Shortcut;
  info: Shortcut;
  warning: Shortcut;
}

/** "toast-" + the time in milliseconds + "-" + up to five random base-36 characters. */
export function makeToastId(now: number = Date.now()): string {
  return `toast-${now}-${Math.random().toString(36).slice(2, 7)}`;
}

const ToastContext = createContext<ToastApi | null>(null);

export function useToast(): ToastApi {
  const api = useContext(ToastContext);
  if (!api) throw new Error('useToast must be used within ToastProvider');
  return api;
}

export function ToastProvider({ children }: { children?: ReactNode }) {
  const [toasts, setToasts] = useState<Toast[]>([]);
  const timers = useRef(new Map<string, ReturnType<typeof setTimeout>>());

  const dismissToast = useCallback((id: string) => {
    const timer = timers.current.get(id);
    if (timer !== undefined) {
      clearTimeout(timer);
      timers.current.delete(id);
    }
    setToasts((list) => (list.some((toast) => toast.id === id) ? list.filter((toast) => toast.id !== id) : list));
  }, []);

  const showToast = useCallback(
    (message: string, type: ToastType = 'info', duration: number = DEFAULT_DURATIONS.info) => {
      const id = makeToastId();
      setToasts((list) => [...list, { id, message: String(message), type, duration, dismissible: true }]);
      if (duration > 0) timers.current.set(id, setTimeout(() => dismissToast(id), duration));
      return id;
    },
    [dismissToast],
  );

  const shortcuts = useMemo(() => {
    const of =
      (type: ToastType): Shortcut =>
      (message, duration) =>
        showToast(message, type, duration ?? DEFAULT_DURATIONS[type]);
    return { success: of('success'), error: of('error'), info: of('info'), warning: of('warning') };
  }, [showToast]);

  // Timers of toasts still shown when the provider goes must not fire into it.
  useEffect(() => {
    const pending = timers.current;
    return () => {
      for (const timer of pending.values()) clearTimeout(timer);
      pending.clear();
    };
  }, []);

  const api = useMemo<ToastApi>(
    () => ({ toasts, showToast, dismissToast, ...shortcuts }),
    [toasts, showToast, dismissToast, shortcuts],
  );

  return (
    <ToastContext.Provider value={api}>
      {children}
      <ToastContainer toasts={toasts} onDismiss={dismissToast} />
    </ToastContext.Provider>
  );
}

const ICONS: Record<ToastType, typeof InfoIcon> = {
  success: CheckCircleIcon,
  error: CrossCircleIcon,
  warning: WarningIcon,
  info: InfoIcon,
};

export function ToastContainer({ toasts, onDismiss }: { toasts: Toast[]; onDismiss: (id: string) => void }) {
  if (toasts.length === 0) return null;
  return (
    <div className="toast-container">
      {toasts.map((toast) => {
        const Icon = ICONS[toast.type] ?? InfoIcon;
        return (
          <div key={toast.id} className={`toast toast--${toast.type}`} role={toast.type === 'error' ? 'alert' : 'status'}>
            <span className="toast__icon">
              <Icon size={16} strokeWidth={2.5} />
            </span>
            <div className="toast__message">{toast.message}</div>
            <button type="button" className="toast__close" title="Dismiss" onClick={() => onDismiss(toast.id)}>
              <CloseIcon size={14} strokeWidth={2} />
            </button>
          </div>
        );
      })}
    </div>
  );
}
